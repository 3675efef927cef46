// The window front end's figures: how soon quarvel-vga's window shows, its CPU share
// while the program idles at the main menu with the music on, and the pacing of a
// palette fade (one 70 Hz frame a step).
// Runs the program in a real window: on $DISPLAY, or on a private Xvfb without one.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frontends/window/window.h"
#include "platform/sound.h"
#include "platform/sound_device.h"
#include "shell/shell.h"
#include "tests/hung_sound_server.h"
#include "tests/xvfb.h"

// Last: its macros (Status, None) would clash with the program's names.
#include <X11/Xlib.h>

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

// Whether the display shows a mapped window of that name.
bool Shown(Display* display, const char* title) {
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  bool shown = false;
  XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n);
  for (unsigned i = 0; i < n && !shown; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    shown = XFetchName(display, children[i], &name) && name && std::string(name) == title &&
            XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable;
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return shown;
}

extern "C" char** environ;

// Milliseconds from starting quarvel-vga to its window on the screen; -1 if none came.
double WindowShownMs(const std::vector<std::string>& settings) {
  std::vector<std::string> text;
  for (char** e = environ; *e; ++e) text.emplace_back(*e);
  text.insert(text.end(), settings.begin(), settings.end());
  std::vector<char*> env;
  for (auto& s : text) env.push_back(s.data());
  env.push_back(nullptr);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return -1;
  // A window may go between listing it and reading its name (the last run's, closing).
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  char* argv[] = {const_cast<char*>(QUARVEL_VGA_BINARY), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, QUARVEL_VGA_BINARY, nullptr, nullptr, argv, env.data()) != 0) return -1;
  double ms = -1;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
    if (Shown(display, "Quarvel")) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(display);
  return ms;
}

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
  {
    HungSoundServer hung;
    const double own = WindowShownMs({}), silent = WindowShownMs(hung.Environment());
    std::printf(
        "quarvel-vga start to window shown: %.1f ms with this machine's sound, %.1f ms with a sound server "
        "that never answers\n",
        own, silent);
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
