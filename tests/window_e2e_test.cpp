// quarvel-vga run the way a person runs it, on a private X server: what the window
// shows is read back from the server and compared with the renderer's picture of the
// same screen; keys go in through the X server's input path; closing ends the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontends/headless/headless.h"
#include "frontends/window/window.h"
#include "platform/pc.h"
#include "platform/vga_render.h"
#include "shell/shell.h"
#include "tests/hung_sound_server.h"
#include "tests/xvfb.h"

// Xlib last: its macros would rename things in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef CursorShape

namespace {

namespace fs = std::filesystem;
using Cells = std::vector<uint8_t>;
using Image = std::vector<uint8_t>;  // RGB, 720x540
constexpr int kWidth = 720, kHeight = 540;

struct Key {
  uint8_t ch, scan;
  KeySym x;  // the key pressed on the X server
};

// What the screen holds when the program waits for the next key.
struct Shown {
  Cells cells;
  vga::Cursor cursor;
};

Shown Grab() {
  return {Cells(pc::TextMemory(), pc::TextMemory() + pc::kScreenBytes),
          vga::Cursor{pc::CursorColumn0(), pc::CursorRow0(), pc::CursorShape()}};
}

// The title's pictures (its "Hit a key" line animates), then the screen after each key,
// from the headless front end.
std::vector<Shown> Title() {
  std::vector<Shown> frames;
  headless::Session s;
  s.Pause(3000);
  for (int i = 0; i < 12; ++i)
    s.Check([&frames](headless::Session&) {
       Shown now = Grab();
       for (const Shown& f : frames)
         if (f.cells == now.cells) return;
       frames.push_back(now);
     }).Pause(40);
  s.Key(27);
  s.Run(shell::RunProgram);
  return frames;
}

std::vector<Shown> After(const std::vector<Key>& keys) {
  std::vector<Shown> screens;
  headless::Session s;
  for (const Key& k : keys) s.Key(k.ch, k.scan).Check([&screens](headless::Session&) { screens.push_back(Grab()); });
  s.Run(shell::RunProgram);
  return screens;
}

// The screen the program leaves when it ends after the keys.
Shown Final(const std::vector<Key>& keys) {
  headless::Session s;
  for (const Key& k : keys) s.Key(k.ch, k.scan);
  EXPECT_EQ(s.Run(shell::RunProgram), 0);
  return Grab();
}

// The renderer's 720x400 picture as a 4:3 monitor shows it at 720x540, through the
// window's sharp scaling (its weights are tested on their own).
Image Monitor(const Shown& screen, bool cursor_on = false) {
  std::optional<vga::Cursor> cursor;
  if (cursor_on) cursor = screen.cursor;
  return window::ScaleSharp(vga::Render(screen.cells.data(), pc::StandardPalette(), cursor), kWidth, kHeight);
}

void WritePpm(const fs::path& path, const Image& rgb, int w, int h) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << " " << h << "\n255\n";
  f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

class WindowE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.Running()) << x_.Error();
    dir_ = fs::temp_directory_path() / ("quarvel-window-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    display_ = XOpenDisplay(x_.Display().c_str());
    ASSERT_NE(display_, nullptr);
    // A window listed a moment ago may be gone when asked about (the previous run closing);
    // Xlib's default handler would end the whole test process over it.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // With stderr_to_file the program's stderr goes to stderr.txt in the run's folder;
  // environment (NAME=value) goes over the test's own settings.
  void Launch(bool stderr_to_file = false, const std::vector<std::string>& environment = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a test that died
      if (chdir(dir_.c_str()) != 0) _exit(126);
      if (stderr_to_file && !freopen("stderr.txt", "w", stderr)) _exit(126);
      setenv("DISPLAY", x_.Display().c_str(), 1);
      // The music goes to a file, so the test hears what a speaker would.
      setenv("SDL_AUDIODRIVER", "disk", 1);
      setenv("SDL_DISKAUDIOFILE", (dir_ / "audio.raw").c_str(), 1);
      // SDL and Xlib keep allocations to the end of the process by design.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
      execl(QUARVEL_VGA_BINARY, "quarvel-vga", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    for (int tries = 0; tries < 200 && !window_; ++tries) {
      Window root_return, parent;
      Window* children = nullptr;
      unsigned n = 0;
      XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &n);
      for (unsigned i = 0; i < n; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display_, children[i], &name) && name && std::string(name) == "Quarvel" &&
            XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable)
          window_ = children[i];
        if (name) XFree(name);
      }
      if (children) XFree(children);
      if (!window_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(window_, 0u) << "no window appeared";
    XWindowAttributes a;
    XGetWindowAttributes(display_, window_, &a);
    ASSERT_EQ(a.width, kWidth);
    ASSERT_EQ(a.height, kHeight);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
  }

  // What the X server shows in the window now.
  Image Capture() {
    XImage* img = XGetImage(display_, window_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    Image rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    if (!img) return rgb;
    auto channel = [](unsigned long pixel, unsigned long mask) {
      int shift = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
      }
      return static_cast<uint8_t>((pixel >> shift & mask) * 255 / (mask ? mask : 1));
    };
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const unsigned long p =
            img->bits_per_pixel == 32 && img->byte_order == LSBFirst
                ? reinterpret_cast<const uint32_t*>(img->data + static_cast<ptrdiff_t>(y) * img->bytes_per_line)[x]
                : XGetPixel(img, x, y);
        uint8_t* out = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
        out[0] = channel(p, img->red_mask);
        out[1] = channel(p, img->green_mask);
        out[2] = channel(p, img->blue_mask);
      }
    XDestroyImage(img);
    return rgb;
  }

  // Waits until the window shows one of the pictures; on failure keeps the last capture.
  // Returns which picture it was, or -1.
  int ExpectShows(const std::vector<Image>& pictures, const std::string& what, int seconds = 30) {
    Image shot;
    size_t best = SIZE_MAX;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      shot = Capture();
      for (size_t k = 0; k < pictures.size(); ++k) {
        const Image& p = pictures[k];
        size_t differing = 0;
        for (size_t i = 0; i < p.size(); i += 3)
          differing += p[i] != shot[i] || p[i + 1] != shot[i + 1] || p[i + 2] != shot[i + 2];
        if (differing == 0) return static_cast<int>(k);
        best = std::min(best, differing);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    WritePpm(dir_ / (what + ".ppm"), shot, kWidth, kHeight);
    WritePpm(dir_ / (what + "-expected.ppm"), pictures.front(), kWidth, kHeight);
    ADD_FAILURE() << what << ": the window never showed the expected picture; closest differs in " << best
                  << " pixels (see " << dir_ << ")";
    return -1;
  }

  // Presses the keys one by one, each once the window shows what the key before led to.
  void Walk(const std::vector<Key>& keys, const std::vector<Shown>& screens) {
    for (size_t i = 0; i < keys.size(); ++i) {
      Press(keys[i].x);
      ExpectShows({Monitor(screens[i]), Monitor(screens[i], true)}, "after-key-" + std::to_string(i + 1));
    }
  }

  void Press(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

  void CloseWindow() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &e);
    XSync(display_, False);
  }

  // The exit status, or -1 if the program is still running after the timeout.
  int WaitExit(int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  testing_x::Xvfb x_;
  fs::path dir_;
  Display* display_ = nullptr;
  pid_t pid_ = -1;
  Window window_ = 0;
};

TEST_F(WindowE2e, ShowsTheRenderersPicturesFollowsKeysAndEndsWhenClosed) {
  std::vector<Image> titles;
  for (const Shown& f : Title()) titles.push_back(Monitor(f));
  ASSERT_EQ(titles.size(), 4u) << "the pause prompt should animate in four steps";
  // Any key leaves the title; the menu bar moves down, then up twice and round.
  const std::vector<Key> keys = {{13, 0, XK_Return}, {0, 80, XK_Down}, {0, 72, XK_Up}, {0, 72, XK_Up}};
  const auto screens = After(keys);
  ASSERT_EQ(screens.size(), keys.size());
  ASSERT_NE(screens[1].cells, screens[3].cells);

  Launch();
  ExpectShows(titles, "title");
  Walk(keys, screens);

  CloseWindow();
  EXPECT_EQ(WaitExit(5), 129) << "closing the window ends the run as a closed terminal (SIGHUP) does";
  // Nothing is left to play: the sound stream ended with the program and ends quiet.
  std::ifstream audio(dir_ / "audio.raw", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(audio)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 4096u) << "no sound stream was written";
  const auto size = fs::file_size(dir_ / "audio.raw");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(fs::file_size(dir_ / "audio.raw"), size);
  auto peak = [&bytes](size_t from, size_t to) {
    int p = 0;
    for (size_t i = from & ~size_t{1}; i + 1 < to; i += 2)
      p = std::max(p, std::abs(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | bytes[i + 1] << 8)));
    return p;
  };
  EXPECT_GT(peak(0, bytes.size()), 1000) << "the music did not play";
  EXPECT_LT(peak(bytes.size() - 1024, bytes.size()), 64) << "the stream ends on sound, not silence";
}

// The sound device opens beside the program: a server that never answers holds up
// neither the window nor the end.
TEST_F(WindowE2e, ASoundServerThatNeverAnswersHoldsUpNothing) {
  HungSoundServer server;
  ASSERT_TRUE(server.Listening());
  std::vector<Image> titles;
  for (const Shown& f : Title()) titles.push_back(Monitor(f));
  Launch(false, server.Environment());
  ExpectShows(titles, "title", 15);
  CloseWindow();
  EXPECT_EQ(WaitExit(5), 129);
}

// With a display and no session bus, SDL's start-up would have the D-Bus library launch
// one (dbus-launch --autolaunch, looked up on PATH where it is not installed) that
// outlives the program: a stand-in launcher there notes any call.
TEST_F(WindowE2e, LaunchesNoSessionBus) {
  fs::create_directories(dir_ / "bin");
  {
    std::ofstream launcher(dir_ / "bin" / "dbus-launch");
    launcher << "#!/bin/sh\ntouch '" << (dir_ / "launched").string() << "'\nexit 1\n";
  }
  fs::permissions(dir_ / "bin" / "dbus-launch", fs::perms::owner_all);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Launch(false, {"PATH=" + (dir_ / "bin").string() + ":" + std::getenv("PATH"), "XDG_RUNTIME_DIR=/nonexistent"});
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the sound starts beside the title
  CloseWindow();
  EXPECT_EQ(WaitExit(5), 129);
  EXPECT_FALSE(fs::exists(dir_ / "launched")) << "a session bus was launched";
}

TEST_F(WindowE2e, SignalsEndTheRunAsInTheTerminal) {
  struct Case {
    int signal, status;
    bool lingers;
  };
  // SIGINT is a Ctrl-Break: the run ends with ^C on the screen, which stays up to be
  // read (a second SIGINT closes it). SIGTERM and SIGHUP close at once with 128 + the signal.
  for (Case c : {Case{SIGINT, 255, true}, Case{SIGTERM, 128 + SIGTERM, false}, Case{SIGHUP, 128 + SIGHUP, false}}) {
    window_ = 0;
    Launch();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid_, c.signal);
    if (c.lingers) {
      EXPECT_EQ(WaitExit(1), -1) << "signal " << c.signal;
      kill(pid_, c.signal);
    }
    EXPECT_EQ(WaitExit(5), c.status) << "signal " << c.signal;
  }
}

// Another program taking the window away, by killing its X connection or destroying
// the window, ends the run as a lost terminal does: status 129 and no message.
TEST_F(WindowE2e, AWindowTakenAwayEndsTheRunAsALostTerminal) {
  for (bool kill_connection : {true, false}) {
    const char* how = kill_connection ? "connection killed" : "window destroyed";
    window_ = 0;
    Launch(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (kill_connection)
      XKillClient(display_, window_);
    else
      XDestroyWindow(display_, window_);
    XSync(display_, False);
    // A destroyed window is noticed at the next frame the program draws (the title animates).
    const int status = WaitExit(15);
    std::ifstream err(dir_ / "stderr.txt");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 129) << how << "; stderr: " << text;
    EXPECT_EQ(text, "") << how;
  }
}

TEST_F(WindowE2e, TheCursorBlinksInTheShapeTheProgramSets) {
  // Into the coder form: apply, coder, tick the first box, on to the fields.
  const std::vector<Key> keys = {
      {13, 0, XK_Return}, {13, 0, XK_Return}, {13, 0, XK_Return}, {' ', 0, XK_space}, {13, 0, XK_Return}};
  const auto screens = After(keys);
  ASSERT_EQ(screens.size(), keys.size());
  const Shown& field = screens.back();
  ASSERT_TRUE(vga::CursorLines(field.cursor.shape)) << "the field editor shows a cursor";
  const std::vector<Image> phases = {Monitor(field, false), Monitor(field, true)};
  ASSERT_NE(phases[0], phases[1]);

  std::vector<Image> titles;
  for (const Shown& f : Title()) titles.push_back(Monitor(f));
  Launch();
  ExpectShows(titles, "title");
  Walk(keys, screens);
  // On and off in turn, about every 0.23 s: over 1.5 s at least three changes.
  int changes = 0, last = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < until) {
    const int now = ExpectShows(phases, "cursor", 2);
    if (now < 0) break;
    changes += last >= 0 && now != last;
    last = now;
  }
  EXPECT_GE(changes, 3);
}

TEST_F(WindowE2e, TheLastScreenStaysUntilAKeyAfterTheOrderlyEnd) {
  std::vector<Image> titles;
  for (const Shown& f : Title()) titles.push_back(Monitor(f));
  const std::vector<Key> keys = {{13, 0, XK_Return}, {27, 0, XK_Escape}};
  const auto screens = After({keys[0]});
  const Shown last = Final(keys);

  Launch();
  ExpectShows(titles, "title");
  Walk({keys[0]}, screens);
  Press(XK_Escape);
  ExpectShows({Monitor(last), Monitor(last, true)}, "closing");
  EXPECT_EQ(WaitExit(1), -1) << "the window should stay until a key";
  Press(XK_Shift_L);  // a modifier alone is not a key
  EXPECT_EQ(WaitExit(1), -1);
  Press(XK_space);
  EXPECT_EQ(WaitExit(5), 0);
}

// Every palette load is a frame of its own in the window, paced or not. The window runs
// in a child process: SDL keeps a D-Bus connection to the end of a process, which the
// leak checker would count against this one.
TEST(WindowFrames, EveryPaletteLoadIsPresented) {
  testing_x::Xvfb x;
  ASSERT_TRUE(x.Running()) << x.Error();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("DISPLAY", x.Display().c_str(), 1);
    window::Window w;
    uint64_t report[4] = {};
    report[0] = static_cast<uint64_t>(w.Run([] {
      std::array<uint8_t, pc::kDacBytes> dac;
      pc::ReadDac(dac.data());
      for (int step = 0; step < 20; ++step) {
        for (uint8_t& v : dac)
          if (v) --v;
        pc::WaitRetrace();
        pc::WriteDac(dac.data());
      }
      pc::WriteDac(dac.data());  // twice in one frame, the same colours: still two loads
      pc::WriteDac(dac.data());
    }));
    const auto& f = w.palette_frames;
    report[1] = f.size();
    report[2] = f.size() == 22 && std::is_sorted(f.begin(), f.end()) ? f[19] - f[0] : 0;
    report[3] = static_cast<uint64_t>(w.renders);
    _exit(write(fds[1], report, sizeof report) == sizeof report ? 0 : 1);
  }
  close(fds[1]);
  uint64_t report[4] = {};
  const bool got = read(fds[0], report, sizeof report) == sizeof report;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(got) << "the window did not run";
  EXPECT_EQ(report[0], 0u) << "exit status";
  ASSERT_EQ(report[1], 22u) << "palette frames shown";
  // Paced by the 70 Hz retrace: 20 waits span 19 frame periods, less a frame's waking jitter.
  EXPECT_GE(report[2], 18u * 1000000 / pc::kRetraceHz);
  EXPECT_GE(report[3], 22u) << "frames drawn";
}

TEST_F(WindowE2e, CtrlPauseIsCtrlBreak) {
  Launch();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const KeyCode ctrl = XKeysymToKeycode(display_, XK_Control_L), pause = XKeysymToKeycode(display_, XK_Pause);
  XTestFakeKeyEvent(display_, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(display_, pause, True, CurrentTime);
  XTestFakeKeyEvent(display_, pause, False, CurrentTime);
  XTestFakeKeyEvent(display_, ctrl, False, CurrentTime);
  XSync(display_, False);
  EXPECT_EQ(WaitExit(1), -1) << "the ^C stays on the screen until a key";
  Press(XK_space);
  EXPECT_EQ(WaitExit(5), 255);
}

}  // namespace
