// The terminal front end's figures: bytes sent per fade frame in each colour mode,
// how long a fade takes through the front end into a pseudo-terminal, the time from
// start to the first frame, and the program's peak memory.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frontends/terminal/render.h"
#include "frontends/terminal/terminal.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "presentation/palette.h"
#include "screens/screens.h"
#include "tests/fake_terminal.h"
#include "tests/vterm_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock duration to fractional milliseconds.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct FadeBytes {
  size_t full = 0;  // the first paint of the whole screen
  // The means are integer divisions, so fractions of a byte are dropped.
  size_t out_mean = 0, out_max = 0, in_mean = 0, in_max = 0;
};

// Renders the 64 FadeOut and 63 FadeIn frames of an image as the program makes them.
FadeBytes MeasureFade(const screens::ScreenImage& image, terminal::ColourMode mode) {
  std::array<uint8_t, pc::kScreenBytes> cells{};
  // Skips the 6-byte header of the stored image, keeping the character and attribute cells.
  std::memcpy(cells.data(), image.bytes + 6, cells.size());
  std::array<uint8_t, pc::kDacBytes> dac{};
  std::memcpy(dac.data(), pc::StandardPalette(), dac.size());
  terminal::Renderer r(mode, terminal::kXtermProfile);
  auto frame = [&] {
    std::string out;
    r.Render({cells.data(), dac.data(), 0, 0, 0x2000}, out);
    return out.size();
  };
  FadeBytes f;
  // The first render is the full paint; the fade frames after it are counted separately.
  f.full = frame();
  size_t total = 0;
  for (int step = 0; step < 64; ++step) {
    // Fade out: 64 steps, each lowering every DAC byte by one, floored at zero.
    for (auto& v : dac) v = static_cast<uint8_t>(v ? v - 1 : 0);
    size_t n = frame();
    total += n;
    f.out_max = std::max(f.out_max, n);
  }
  f.out_mean = total / 64;
  total = 0;
  for (int step = 0; step < 63; ++step) {
    for (int i = 0; i < pc::kDacBytes; ++i)
      if (dac[static_cast<size_t>(i)] < pc::StandardPalette()[i]) ++dac[static_cast<size_t>(i)];
    size_t n = frame();
    total += n;
    f.in_max = std::max(f.in_max, n);
  }
  f.in_mean = total / 63;
  return f;
}

void PrintFadeBytes() {
  std::printf("bytes per fade frame (goal: palette mode <= 400; truecolour <= a full repaint)\n");
  std::printf("  %-10s %-11s %10s %14s %14s\n", "screen", "mode", "full paint", "FadeOut mean/max", "FadeIn mean/max");
  const std::pair<const char*, const screens::ScreenImage*> shown[] = {{"title", &screens::TitleScreen},
                                                                       {"main menu", &screens::MainMenuScreen}};
  for (auto [name, image] : shown) {
    // Each of the two screens is measured in all four colour modes, eight rows in the table.
    for (auto mode : {terminal::ColourMode::kPalette, terminal::ColourMode::kTrueColour, terminal::ColourMode::k256,
                      terminal::ColourMode::k16}) {
      FadeBytes f = MeasureFade(*image, mode);
      std::printf("  %-10s %-11s %10zu %8zu/%-7zu %8zu/%-7zu\n", name, terminal::ModeName(mode), f.full, f.out_mean,
                  f.out_max, f.in_mean, f.in_max);
    }
  }
}

// Wait may return before the deadline, so it is called again until NowMicros reaches until.
void WaitFor(uint64_t micros) {
  uint64_t until = pc::NowMicros() + micros;
  while (pc::NowMicros() < until) pc::CurrentFrontend()->Wait(until);
}

// One FadeOut and one FadeIn of the title through the front end into a pty whose
// other end reads as fast as it can.
bool PrintFadeTiming(bool palette) {
  FakeTerminal t(palette);
  pc::Reset();
  terminal::Options o;
  // Input and output both go to the pty's slave end, so the front end writes as to a terminal
  // while FakeTerminal holds the other end.
  o.in_fd = o.out_fd = t.slave();
  o.term = "xterm-256color";
  o.colorterm = "truecolor";
  std::string error;
  if (!terminal::Open(o, error)) {
    std::printf("cannot open the front end: %s\n", error.c_str());
    return false;
  }
  presentation::InitPaletteUnit();
  screens::CopyScreen(screens::TitleScreen);
  pc::CurrentFrontend()->Present();
  // The 50 ms wait lets the first full paint go out before the stats are taken, so the fade
  // figures leave it out.
  WaitFor(50000);
  presentation::Palette start;
  // Both fades use this palette: FadeOut starts from it and FadeIn returns to it.
  presentation::ReadPalette(start);
  // Stats read before, between and after the fades give each fade's bytes and dropped frames as
  // differences.
  terminal::Stats before = terminal::CurrentStats();
  auto t0 = Clock::now();
  presentation::FadeOut(start);
  auto t1 = Clock::now();
  terminal::Stats mid = terminal::CurrentStats();
  presentation::FadeIn(start);
  auto t2 = Clock::now();
  terminal::Stats after = terminal::CurrentStats();
  terminal::Close();
  std::printf(
      "  %-11s FadeOut %6.1f ms (%llu bytes, %llu frames dropped)   FadeIn %6.1f ms (%llu bytes, %llu dropped)\n",
      terminal::ModeName(after.mode), Ms(t1 - t0),
      static_cast<unsigned long long>(mid.bytes_written - before.bytes_written),
      static_cast<unsigned long long>(mid.frames_dropped - before.frames_dropped), Ms(t2 - t1),
      static_cast<unsigned long long>(after.bytes_written - mid.bytes_written),
      static_cast<unsigned long long>(after.frames_dropped - mid.frames_dropped));
  return true;
}

// Runs quarvel-apply on a pty the way a person would: title, a key, the main menu,
// Escape. Times the first frame and the title, and reads the peak memory at the end.
bool PrintSession(bool palette) {
  FakeTerminal t(palette);
  std::vector<std::string> env_text;
  // The environment is copied without TERM and COLORTERM, which are then set, so the program sees
  // the same terminal type whatever the bench was run under.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "COLORTERM=", 10) != 0) env_text.emplace_back(*e);
  env_text.emplace_back("TERM=xterm-256color");
  env_text.emplace_back("COLORTERM=truecolor");
  std::vector<char*> env;
  for (auto& s : env_text) env.push_back(s.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, t.slave(), 0);
  posix_spawn_file_actions_adddup2(&actions, t.slave(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(QUARVEL_APPLY_BINARY), nullptr};
  // The clock starts before the spawn, so the first-frame time includes start-up.
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, QUARVEL_APPLY_BINARY, &actions, nullptr, argv, env.data()) != 0) {
    std::printf("cannot start %s\n", QUARVEL_APPLY_BINARY);
    return false;
  }
  posix_spawn_file_actions_destroy(&actions);

  // Polls ready every 200 µs and gives up after 20 s.
  auto until = [&](auto ready) {
    auto give_up = Clock::now() + std::chrono::seconds(20);
    while (!ready()) {
      if (Clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  };
  // The first frame: the whole blank screen drawn after the terminal was cleared.
  bool ok = until([&] {
    std::string out = t.Output();
    size_t clear = out.find("\x1b[2J");
    // The first frame counts as drawn once at least 2,000 bytes have followed the clear-screen
    // sequence.
    return clear != std::string::npos && out.size() - clear >= 2000;
  });
  auto first_frame = Clock::now();
  auto shows = [&](int row0, const char* text) {
    // A fresh VtScreen parses the whole output on each poll, so the row shows the screen as it
    // stands.
    VtScreen vt;
    vt.Feed(t.Output());
    return vt.Row(row0).find(text) != std::string::npos;
  };
  ok = ok && until([&] { return shows(24, "Hit a key"); });
  auto title = Clock::now();
  // Any key leaves the title; the main menu's heading is awaited on row 8, then Escape ends the
  // session.
  t.Type("x");
  ok = ok && until([&] { return shows(8, "APPLY 4"); });
  t.Type("\x1b");
  int status = 0;
  rusage usage{};
  // On failure the program is sent SIGTERM so wait4 does not block on a session that did not end.
  if (!ok) kill(pid, SIGTERM);
  // wait4 reaps the program and fills usage; ru_maxrss is in kilobytes on Linux.
  wait4(pid, &status, 0, &usage);
  auto end = Clock::now();
  if (!ok) {
    std::printf("  the session did not go as expected\n");
    return false;
  }
  std::printf(
      "  %-11s first frame %6.1f ms   title shown %7.1f ms   whole session %7.1f ms   exit %d   peak memory %ld KiB\n",
      palette ? "palette" : "truecolour", Ms(first_frame - start), Ms(title - start), Ms(end - start),
      WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
  return true;
}

}  // namespace

int main() {
  PrintFadeBytes();
  // The pace figures are frames over 70 Hz: 64 / 70 s is about 914 ms and 63 / 70 s is 900 ms.
  std::printf("fade through the front end into a pty (pace: 64 and 63 frames at 70 Hz = 914 and 900 ms)\n");
  // The truecolour run happens only if the palette run opened the front end.
  bool ok = PrintFadeTiming(true) && PrintFadeTiming(false);
  std::printf("quarvel-apply on a pty: start to first frame, to the title, session, peak memory\n");
  // The truecolour session runs only if the palette one went as expected, and the fade result is
  // kept in ok.
  ok = PrintSession(true) && PrintSession(false) && ok;
  return ok ? 0 : 1;
}
