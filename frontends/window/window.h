#pragma once
// The emulated PC in an SDL2 window, shown as a VGA monitor shows the 80x25 text
// mode: 720x400 pixels stretched to the monitor's 4:3, the DAC's colours, the
// blinking cursor. Keys come in as a PC keyboard gives them.
#include <SDL.h>
#include <signal.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/vga_render.h"

namespace window {

// The exit status when the window is closed: that of a program whose terminal is
// closed under it (128 + SIGHUP), as the terminal front end ends then. SIGTERM and
// SIGHUP end with 128 + the signal, as there; the orderly shut-down does not run.
constexpr int kClosedStatus = 128 + SIGHUP;
// SDL could not open a window.
constexpr int kNoWindowStatus = 1;

// 720x400 shows as 4:3, so one picture unit is 720x540.
constexpr int kUnitWidth = vga::kImageWidth, kUnitHeight = vga::kImageWidth * 3 / 4;

// Where the picture goes in a window of the given size: the largest whole multiple of
// 720x540 that fits, or 4:3 shrunk to fit when even that does not; centred.
SDL_Rect Fit(int window_width, int window_height);

// One output pixel of a scaled line: (1 - weight) of source pixel `first` and
// `weight` of the next, weight in 256ths.
struct Tap {
  int first;
  int weight;
};
// Sharp scaling of `source` pixels to `out`: each source pixel is first repeated a
// whole number of times (the most that fits), and only the seams between the
// repeats are blended, so every scan line keeps the same weight and stays sharp.
std::vector<Tap> SharpTaps(int source, int out);
// The renderer's picture (RGB) scaled sharp to width x height, RGB.
std::vector<uint8_t> ScaleSharp(const std::vector<uint8_t>& picture, int width, int height);

class Window : public pc::Frontend {
 public:
  Window();
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Opens the window, runs the program on a fresh machine and returns its exit status.
  // When the program ends by itself its last screen stays up until a key or a close.
  int Run(void (*program)());

  // When each palette load was shown (Now() units): the pacing of fades.
  std::vector<uint64_t> palette_frames;
  int renders = 0;

  // pc::Frontend
  uint64_t Now() override;
  uint32_t TimeOfDay() override;
  void Present() override;
  void Wait(uint64_t until) override;
  [[noreturn]] void End(int status) override;

 private:
  bool Open();
  void Close();
  bool HandleEvent(const SDL_Event& e);  // true when it gave the program input
  void Draw();
  void Linger();
  uint64_t WakeIn(uint64_t until);

  SDL_Window* window_ = nullptr;
  pc::Clock clock_;
  bool dirty_ = true;
  bool suppress_text_ = false;
  uint8_t text_scan_ = 0;
  bool closed_ = false;  // the user closed the window (or a signal ended the run)
  vga::Display shown_;   // what the window shows now
};

}  // namespace window
