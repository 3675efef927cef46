// The window front end's figures: its CPU share while the program idles at the main
// menu with the music on, and the pacing of a palette fade (one 70 Hz frame a step).
// Runs the program in a real window: on $DISPLAY, or on a private Xvfb without one.
#include <SDL.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "frontends/window/window.h"
#include "platform/sound.h"
#include "platform/sound_device.h"
#include "shell/shell.h"
#include "tests/xvfb.h"

namespace {

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void Sleep(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Through SDL's event queue, as the X server's keys arrive.
void PushKey(SDL_Keycode sym, SDL_Scancode code) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = code;
  SDL_PushEvent(&e);
}

struct Idle {
  double wall = 0, program_cpu = 0, process_cpu = 0;
};
struct Fade {
  double program_cpu = 0;
};

}  // namespace

int main() {
  std::unique_ptr<testing_x::Xvfb> xvfb;
  if (!std::getenv("DISPLAY")) {
    xvfb = std::make_unique<testing_x::Xvfb>();
    if (!xvfb->Running()) {
      std::fprintf(stderr, "bench_window: %s\n", xvfb->Error().c_str());
      return 1;
    }
    setenv("DISPLAY", xvfb->Display().c_str(), 1);
  }
  window::Window w;
  // Without a sound device the music still plays into a file, at the device's pace.
  if (!sound::OpenOutput()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // the failed driver stays chosen while the subsystem is up
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    sound::OpenOutput();
  }
  const char* driver = SDL_GetCurrentAudioDriver();

  clockid_t program_clock;
  pthread_getcpuclockid(pthread_self(), &program_clock);
  Idle idle;
  uint64_t fade_from = 0;
  Fade fade;
  std::thread script([&] {
    Sleep(3.0);  // start-up fades, title
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);
    Sleep(3.0);  // the main menu fades in
    const double wall0 = CpuSeconds(CLOCK_MONOTONIC), program0 = CpuSeconds(program_clock),
                 process0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    Sleep(5.0);
    idle = {CpuSeconds(CLOCK_MONOTONIC) - wall0, CpuSeconds(program_clock) - program0,
            CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0};
    fade_from = w.Now();
    const double fade0 = CpuSeconds(program_clock);
    PushKey(SDLK_DOWN, SDL_SCANCODE_DOWN);
    PushKey(SDLK_RETURN, SDL_SCANCODE_RETURN);  // the information page: fade out, fade in
    Sleep(2.0);
    fade.program_cpu = CpuSeconds(program_clock) - fade0;
    Sleep(1.0);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  const int status = w.Run(shell::RunProgram);
  script.join();

  std::printf("display %s, audio driver %s, exit status %d\n", std::getenv("DISPLAY"), driver ? driver : "none",
              status);
  std::printf(
      "idle at the main menu, %.1f s: program thread (front end) %.2f%% of a core, whole process "
      "(with the music) %.2f%%\n",
      idle.wall, 100 * idle.program_cpu / idle.wall, 100 * idle.process_cpu / idle.wall);

  // Palette frames of the fades after the menu: steps closer than 50 ms belong to one fade.
  std::vector<double> steps;
  const auto& f = w.palette_frames;
  for (size_t i = 1; i < f.size(); ++i)
    if (f[i - 1] >= fade_from && f[i] - f[i - 1] < 50000) steps.push_back(double(f[i] - f[i - 1]) / 1000);
  if (steps.empty()) {
    std::printf("no fade was seen\n");
    return 1;
  }
  double sum = 0, worst = 0, late = 0;
  for (double s : steps) {
    sum += s;
    worst = std::max(worst, s);
    late += s > 1000.0 / 70 * 1.5;
  }
  std::printf("fade pacing, %zu steps: mean %.3f ms (70 Hz frame %.3f ms), max %.3f ms, %.0f steps over 1.5 frames\n",
              steps.size(), sum / double(steps.size()), 1000.0 / 70, worst, late);
  std::printf("program thread during the fades: %.2f ms of CPU per palette frame (720x540 window)\n",
              1000 * fade.program_cpu / double(steps.size()));
  std::printf("frames drawn in the whole run: %d\n", w.renders);
  return 0;
}
