#include "frontends/window/window.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "frontends/window/keymap.h"
#include "frontends/window/x_errors.h"

namespace window {
namespace {

// SDL's wait cannot poll the signal pipe, so the wait loop looks at it at least
// this often.
constexpr uint64_t kSignalPollMicros = 100000;

uint8_t LockBits(uint16_t mod) {
  return static_cast<uint8_t>((mod & KMOD_SCROLL ? pc::kScrollLock : 0) | (mod & KMOD_NUM ? pc::kNumLock : 0) |
                              (mod & KMOD_CAPS ? pc::kCapsLock : 0));
}

}  // namespace

std::vector<Tap> SharpTaps(int source, int out) {
  std::vector<Tap> taps(static_cast<size_t>(out));
  const int whole = std::max(1, out / source);
  // Beyond the blend zone round each repeat's edge, a pixel is its source pixel alone.
  const double edge = 0.5 - 0.5 / whole;
  for (int x = 0; x < out; ++x) {
    const double texel = (x + 0.5) * source / out;
    const double floor = std::floor(texel), centre = texel - floor - 0.5;
    const double pos = floor + (centre - std::clamp(centre, -edge, edge)) * whole + 0.5 - 0.5;
    int first = static_cast<int>(std::floor(pos));
    int weight = static_cast<int>(std::lround((pos - first) * 256));
    if (weight == 256) {
      ++first;
      weight = 0;
    }
    if (first < 0) first = 0, weight = 0;
    if (first >= source - 1) first = source - 1, weight = 0;
    taps[static_cast<size_t>(x)] = {first, weight};
  }
  return taps;
}

// Across, then down, each with its sharp taps; a line with no blend is a copy.
std::vector<uint8_t> ScaleSharp(const std::vector<uint8_t>& picture, int width, int height) {
  constexpr int kW = vga::kImageWidth, kH = vga::kImageHeight;
  const std::vector<Tap> across = SharpTaps(kW, width), down = SharpTaps(kH, height);
  const size_t pitch = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> wide(pitch * kH);
  for (int y = 0; y < kH; ++y) {
    const uint8_t* in = picture.data() + static_cast<size_t>(y) * kW * 3;
    uint8_t* out = wide.data() + y * pitch;
    if (width == kW) {
      std::memcpy(out, in, pitch);
      continue;
    }
    for (const Tap& t : across) {
      const uint8_t* a = in + t.first * 3;
      for (int c = 0; c < 3; ++c) {
        const int b = t.weight ? a[3 + c] : a[c];
        *out++ = static_cast<uint8_t>((a[c] * (256 - t.weight) + b * t.weight + 128) >> 8);
      }
    }
  }
  std::vector<uint8_t> scaled(pitch * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const Tap t = down[static_cast<size_t>(y)];
    const uint8_t* a = wide.data() + static_cast<size_t>(t.first) * pitch;
    uint8_t* out = scaled.data() + static_cast<size_t>(y) * pitch;
    if (t.weight == 0) {
      std::memcpy(out, a, pitch);
      continue;
    }
    const uint8_t* b = a + pitch;
    for (size_t i = 0; i < pitch; ++i)
      out[i] = static_cast<uint8_t>((a[i] * (256 - t.weight) + b[i] * t.weight + 128) >> 8);
  }
  return scaled;
}

SDL_Rect Fit(int window_width, int window_height) {
  int k = std::min(window_width / kUnitWidth, window_height / kUnitHeight);
  int w = kUnitWidth * k, h = kUnitHeight * k;
  if (k == 0) {
    w = std::min(window_width, window_height * 4 / 3);
    h = w * 3 / 4;
  }
  return {(window_width - w) / 2, (window_height - h) / 2, w, h};
}

Window::Window() {
  // The window keeps SIGINT for Ctrl-Break and closes on SIGTERM itself.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

Window::~Window() { Close(); }

uint64_t Window::Now() { return clock_.Micros(); }

uint32_t Window::TimeOfDay() { return pc::LocalTimeOfDay(); }

bool Window::Open() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "quarvel-vga: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  // With neither X nor Wayland, SDL 2.26 falls back to its offscreen driver: a window
  // nobody sees, with the music playing on. Only one asked for by name may be that.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) && !(asked && *asked)) {
    std::fprintf(stderr, "quarvel-vga: cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are unset)\n");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  window_ = SDL_CreateWindow("Quarvel", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kUnitWidth, kUnitHeight,
                             SDL_WINDOW_RESIZABLE);
  if (!window_) {
    std::fprintf(stderr, "quarvel-vga: cannot open a window: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kUnitWidth / 4, kUnitHeight / 4);
  CatchXErrors(window_, kClosedStatus);
  SDL_StartTextInput();
  pc::CatchSignals();
  dirty_ = true;
  return true;
}

void Window::Close() {
  if (!window_) return;
  pc::ReleaseSignals();
  SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int Window::Run(void (*program)()) {
  pc::Reset();
  if (!Open()) return kNoWindowStatus;
  shown_.Start();
  pc::InstallFrontend(this);
  const int status = pc::RunToEnd(program);
  pc::InstallFrontend(nullptr);
  Close();
  return status;
}

void Window::End(int status) {
  if (window_ && !closed_) Linger();
  throw pc::ProgramEnded{status};
}

// The program has ended, but its last screen (the summary, a run-time error, a ^C) is
// left to read, as on the PC: the window stays, cursor blinking, until a key or a close.
void Window::Linger() {
  SDL_SetWindowTitle(window_, "Quarvel (ended: press a key to close)");
  for (;;) {
    if (pc::TakeSignal()) return;
    Present();
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, static_cast<int>(WakeIn(UINT64_MAX) / 1000) + 1)) continue;
    if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) return;
    if (e.type == SDL_KEYDOWN) {
      // Modifiers and lock keys alone do not count as a key.
      const SDL_Scancode c = e.key.keysym.scancode;
      const bool modifier = (c >= SDL_SCANCODE_LCTRL && c <= SDL_SCANCODE_RGUI) || c == SDL_SCANCODE_MODE;
      if (!modifier && MapKeyDown(e.key.keysym.sym, c, e.key.keysym.mod).kind != KeyDown::kLock) return;
    }
    if (e.type == SDL_WINDOWEVENT) HandleEvent(e);
  }
}

// Microseconds until the wait must end: the deadline, the cursor's next blink edge,
// or the next look at the signal flags.
uint64_t Window::WakeIn(uint64_t until) {
  const uint64_t now = Now();
  if (now >= until) return 0;
  uint64_t deadline = std::min(until, now + kSignalPollMicros);
  return vga::Display::WakeFor(now, deadline) - now;
}

void Window::Present() {
  if (!window_) return;
  const uint64_t now = Now();
  if (!shown_.Update(now, dirty_)) return;
  if (shown_.palette_load()) palette_frames.push_back(now);
  Draw();
}

void Window::Draw() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  const std::vector<uint8_t> rgb = vga::Render(shown_.cells(), shown_.dac(), shown_.cursor());
  const SDL_Rect area = Fit(surface->w, surface->h);
  if (area.w <= 0 || area.h <= 0) return;
  const std::vector<uint8_t> scaled = ScaleSharp(rgb, area.w, area.h);

  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  if (dirty_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));  // the letterbox
  auto* at = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(area.y) * surface->pitch +
             area.x * surface->format->BytesPerPixel;
  SDL_ConvertPixels(area.w, area.h, SDL_PIXELFORMAT_RGB24, scaled.data(), area.w * 3, surface->format->format, at,
                    surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(window_);
  dirty_ = false;
  ++renders;
}

bool Window::HandleEvent(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT: closed_ = true; pc::Terminate(kClosedStatus);
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: closed_ = true; pc::Terminate(kClosedStatus);
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          // The lock keys may have changed while another window had the keyboard.
          pc::KeyboardFlags() = static_cast<uint8_t>((pc::KeyboardFlags() & ~0x70) | LockBits(SDL_GetModState()));
          break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          dirty_ = true;
          Present();
          break;
        default: break;
      }
      return false;
    case SDL_KEYDOWN: {
      suppress_text_ = false;
      const KeyDown k = MapKeyDown(e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod);
      // A key that means something here must not also arrive as the text it types.
      suppress_text_ = k.kind != KeyDown::kText;
      text_scan_ = 0;
      switch (k.kind) {
        case KeyDown::kText: text_scan_ = PcScan(e.key.keysym.scancode); return false;
        case KeyDown::kKey: pc::PushKey(k.ch, k.scan); return true;
        case KeyDown::kBreak: pc::CtrlBreak(); return true;
        case KeyDown::kLock:
          if (!e.key.repeat) pc::KeyboardFlags() ^= k.lock;
          return false;
        case KeyDown::kFullscreen:
          if (!e.key.repeat)
            SDL_SetWindowFullscreen(window_, SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP
                                                 ? 0
                                                 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          return false;
      }
      return false;
    }
    case SDL_TEXTINPUT: {
      if (suppress_text_) {
        suppress_text_ = false;
        return false;
      }
      // The key just pressed gives its scan code to the character it typed.
      const std::string bytes = MapText(e.text.text);
      for (char c : bytes) {
        pc::PushKey(static_cast<uint8_t>(c), text_scan_);
        text_scan_ = 0;
      }
      return !bytes.empty();
    }
    default: return false;
  }
}

void Window::Wait(uint64_t until) {
  for (;;) {
    bool input = false;
    while (const int signal = pc::TakeSignal()) {
      if (signal != SIGINT) closed_ = true;  // no lingering: the user asked it to go
      input = pc::ActOnSignal(signal) || input;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) input = HandleEvent(e) || input;
    if (input) return;
    Present();  // the cursor's blink edges
    const uint64_t left = WakeIn(until);
    if (left == 0) return;
    // SDL waits in whole milliseconds; the last stretch is slept precisely, so a
    // retrace wait ends on its frame.
    if (left > 2000) {
      if (SDL_WaitEventTimeout(&e, static_cast<int>((left - 1000) / 1000)) && HandleEvent(e)) return;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(left));
    }
  }
}

}  // namespace window
