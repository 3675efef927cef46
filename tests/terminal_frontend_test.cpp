// The terminal front end on a pseudo-terminal, with this test as the terminal.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "frontends/terminal/terminal.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "presentation/palette.h"
#include "screens/screens.h"
#include "tests/fake_terminal.h"
#include "tests/vterm_screen.h"

namespace {

terminal::Options OptionsFor(const FakeTerminal& t, const char* term, const char* colorterm) {
  terminal::Options o;
  o.in_fd = o.out_fd = t.slave();
  o.term = term;
  o.colorterm = colorterm;
  o.answer_timeout_us = 300000;
  return o;
}

void WaitFor(uint64_t micros) {
  uint64_t until = pc::NowMicros() + micros;
  while (pc::NowMicros() < until) pc::CurrentFrontend()->Wait(until);
}

void WriteText(int column0, int row0, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size(); ++i) {
    pc::TextMemory()[(row0 * 80 + column0 + static_cast<int>(i)) * 2] = static_cast<uint8_t>(text[i]);
    pc::TextMemory()[(row0 * 80 + column0 + static_cast<int>(i)) * 2 + 1] = attr;
  }
}

// A child process with the front end open on t runs body, then exits (status 2: Open failed).
pid_t OpenInChild(const FakeTerminal& t, void (*body)()) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  pc::Reset();
  std::string error;
  if (!terminal::Open(OptionsFor(t, "xterm-256color", nullptr), error)) _exit(2);
  body();
  _exit(0);
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

TEST(TerminalFrontend, ChoosesTheColourModeFromTheTerminalsAnswers) {
  struct Case {
    bool palette, attributes, applies;
    const char* term;
    const char* colorterm;
    terminal::ColourMode mode;
  };
  const Case cases[] = {
      {true, true, true, "xterm-256color", nullptr, terminal::ColourMode::kPalette},
      {true, true, false, "xterm-256color", "truecolor", terminal::ColourMode::kTrueColour},  // konsole
      {false, true, true, "xterm-256color", "truecolor", terminal::ColourMode::kTrueColour},
      {false, true, true, "xterm-256color", "24bit", terminal::ColourMode::kTrueColour},
      {false, true, true, "xterm-256color", nullptr, terminal::ColourMode::k256},
      {false, true, true, "vt220", nullptr, terminal::ColourMode::k16},
      {false, false, true, "xterm", "truecolor", terminal::ColourMode::kTrueColour},  // no answer at all
      {false, true, true, "linux", nullptr, terminal::ColourMode::kPalette},          // the console's own commands
  };
  for (const Case& c : cases) {
    FakeTerminal t(c.palette, c.attributes, c.applies);
    pc::Reset();
    std::string error;
    ASSERT_TRUE(terminal::Open(OptionsFor(t, c.term, c.colorterm), error)) << error;
    EXPECT_EQ(terminal::CurrentStats().mode, c.mode) << c.term;
    terminal::Close();
    // The test colour is taken back, whatever the terminal did with it.
    t.Drained();
    if (c.palette) {
      EXPECT_EQ(t.State().entries, FakeTerminal::InitialModel().entries);
    }
    EXPECT_EQ(pc::CurrentFrontend(), nullptr);
  }
}

// The glyphs follow the locale's code set; a locale named but not installed still
// names it, so a bare container's en_US.UTF-8 is not taken for ASCII.
TEST(TerminalFrontend, ChoosesTheGlyphsFromTheLocale) {
  struct Locale {
    const char* name;
    terminal::Glyphs glyphs;
  };
  const std::string saved = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  for (Locale l :
       {Locale{"C.UTF-8", terminal::Glyphs::kUtf8}, Locale{"C", terminal::Glyphs::kAscii},
        Locale{"xx_NOWHERE.UTF-8", terminal::Glyphs::kUtf8}, Locale{"xx_NOWHERE.utf8@euro", terminal::Glyphs::kUtf8},
        Locale{"xx_NOWHERE.IBM437", terminal::Glyphs::kCp437},
        Locale{"xx_NOWHERE.ISO-8859-1", terminal::Glyphs::kAscii}, Locale{"xx_NOWHERE", terminal::Glyphs::kAscii}}) {
    setenv("LC_ALL", l.name, 1);
    EXPECT_EQ(terminal::OptionsFromEnvironment().glyphs, l.glyphs) << l.name;
  }
  if (saved.empty())
    unsetenv("LC_ALL");
  else
    setenv("LC_ALL", saved.c_str(), 1);
}

TEST(TerminalFrontend, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  terminal::Options o;
  o.in_fd = fds[0];
  o.out_fd = fds[1];
  std::string error;
  EXPECT_FALSE(terminal::Open(o, error));
  EXPECT_NE(error.find("terminal"), std::string::npos);
  close(fds[0]);
  close(fds[1]);
}

TEST(TerminalFrontend, PaletteModeLeavesTheFinalScreenInDirectColours) {
  FakeTerminal t(true);
  pc::Reset();
  std::string error;
  ASSERT_TRUE(terminal::Open(OptionsFor(t, "xterm", nullptr), error)) << error;
  ASSERT_EQ(terminal::CurrentStats().mode, terminal::ColourMode::kPalette);
  WriteText(10, 3, "Quarvel \x01\xB0\xDB", 0x1E);
  pc::SetCursorPosition(0, 22);
  pc::SetCursorShape(0x0607);
  uint8_t dac[pc::kDacBytes];
  pc::ReadDac(dac);
  for (auto& v : dac) v = static_cast<uint8_t>(v / 2);
  pc::WriteDac(dac);  // presents: one palette update
  pc::ReadDac(dac);
  for (int i = 0; i < pc::kDacBytes; ++i) dac[i] = pc::StandardPalette()[i];
  pc::WriteDac(dac);
  terminal::Close();
  termios now{};
  tcgetattr(t.slave(), &now);
  EXPECT_TRUE(SameModes(now, t.initial()));

  std::string out = t.Drained();
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);
  EXPECT_EQ(t.State().entries, FakeTerminal::InitialModel().entries) << "palette and default colours as found";
  EXPECT_EQ(t.State().modes, FakeTerminal::InitialModel().modes);

  VtScreen vt;
  vt.Feed(out);
  EXPECT_EQ(vt.Row(3).substr(10, 8), "Quarvel ");
  EXPECT_EQ(vt.Glyph(3, 18), U'☺');
  EXPECT_EQ(vt.Glyph(3, 19), U'░');
  EXPECT_EQ(vt.Glyph(3, 20), U'█');
  // Direct colours, so the terminal's own palette coming back changes nothing.
  EXPECT_EQ(VtScreen::Index(vt.Cell(3, 10).fg), -1);
  EXPECT_EQ(vt.Fg(3, 10), 0xFFFF55u);
  EXPECT_EQ(vt.Bg(3, 10), 0x0000AAu);
  EXPECT_TRUE(vt.cursor_visible);
  EXPECT_EQ(vt.CursorPos().row, 22);
  EXPECT_EQ(vt.CursorPos().col, 0);
}

TEST(TerminalFrontend, KeysBreakAndResize) {
  FakeTerminal t(false);
  pc::Reset();
  std::string error;
  ASSERT_TRUE(terminal::Open(OptionsFor(t, "xterm-256color", "truecolor"), error)) << error;
  pc::Frontend* fe = pc::CurrentFrontend();
  ASSERT_NE(fe, nullptr);

  t.Type("\x1b[A");
  fe->Wait(pc::NowMicros() + 2000000);
  ASSERT_TRUE(pc::BiosKeyWaiting());
  EXPECT_EQ(pc::BiosReadKey(), 0x4800);

  // A lone Escape arrives once its timeout has passed; keys typed ahead wait in
  // the keyboard buffer, in order.
  t.Type("\x1b");
  fe->Wait(UINT64_MAX);
  EXPECT_EQ(pc::BiosReadKey(), 0x011B);
  t.Type("ab");
  WaitFor(100000);
  EXPECT_EQ(pc::BiosReadKey(), 0x1E61);
  ASSERT_TRUE(pc::BiosKeyWaiting());
  EXPECT_EQ(pc::BiosReadKey(), 0x3062);
  // A paste reaches the keyboard marked as one: outside a field it is dropped, and
  // the key typed after it counts.
  t.Type("\x1b[200~no\x1b[201~y");
  WaitFor(100000);
  EXPECT_EQ(pc::BiosReadKey(), 0x1579);

  // SIGINT from outside is Ctrl-Break: with the check off, a key of code 3.
  pc::SetBreakCheck(false);
  raise(SIGINT);
  fe->Wait(UINT64_MAX);
  EXPECT_EQ(pc::BiosReadKey() & 0xFF, 3);

  // Too small: a notice; large enough again: the picture.
  WriteText(0, 24, "bottom row", 0x0F);
  WaitFor(20000);
  t.Resize(60, 20);
  raise(SIGWINCH);
  WaitFor(50000);
  size_t notice = t.Drained().rfind("at least 80x25");
  EXPECT_NE(notice, std::string::npos);
  EXPECT_NE(t.Output().find("60x20"), std::string::npos);
  // Keys would act unseen behind the notice: all but Ctrl-C are dropped.
  t.Type("x\r\x03");
  fe->Wait(pc::NowMicros() + 500000);
  ASSERT_TRUE(pc::BiosKeyWaiting());
  EXPECT_EQ(pc::BiosReadKey(), 0x2E03);
  WaitFor(100000);
  EXPECT_FALSE(pc::BiosKeyWaiting());
  t.Resize(80, 25);
  raise(SIGWINCH);
  WaitFor(50000);
  terminal::Close();
  std::string out = t.Drained();
  VtScreen vt;
  vt.Feed(out.substr(out.find("\x1b[2J", notice)));
  EXPECT_EQ(vt.Row(24).substr(0, 10), "bottom row");
}

// A terminal that stops reading costs frames, not time, and the newest state is drawn
// once it reads again; one that never does holds the way out up for one deadline in all.
TEST(TerminalFrontend, SlowTerminalCostsFramesNotTime) {
  for (bool stalled : {false, true}) {
    SCOPED_TRACE(stalled ? "stalled to the end" : "slow");
    FakeTerminal t(false);
    pc::Reset();
    std::string error;
    ASSERT_TRUE(terminal::Open(OptionsFor(t, "xterm-256color", "truecolor"), error)) << error;
    screens::CopyScreen(screens::TitleScreen);
    WaitFor(20000);
    t.Drained();

    t.Pause(true);  // the terminal stops reading
    presentation::InitPaletteUnit();
    presentation::Palette start;
    presentation::ReadPalette(start);
    auto began = std::chrono::steady_clock::now();
    presentation::FadeOut(start);
    auto took = std::chrono::steady_clock::now() - began;
    // 64 frames at 70 Hz; a fade that waited for the terminal would never end.
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    EXPECT_GT(terminal::CurrentStats().frames_dropped, 0u);
    if (stalled) {
      began = std::chrono::steady_clock::now();
      terminal::Close();
      EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(3000));
      t.Pause(false);
      continue;
    }

    t.Pause(false);
    WaitFor(300000);
    terminal::Close();
    VtScreen vt;
    vt.Feed(t.Drained());
    // The final state is shown: black everywhere.
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) {
        if (vt.Glyph(row, col) != U' ') {
          EXPECT_EQ(vt.Fg(row, col), 0u) << row << "," << col;
        }
        EXPECT_EQ(vt.Bg(row, col), 0u) << row << "," << col;
      }
  }
}

// Every mode and colour the front end changes goes back to what the terminal had:
// asked at start (DECRQM, OSC 4, 10, 11), or saved by the terminal itself (XTSAVE).
TEST(TerminalFrontend, LeavesEveryModeAndColourAsFound) {
  for (bool answers_modes : {true, false}) {
    SCOPED_TRACE(answers_modes ? "modes reported" : "modes saved by the terminal");
    FakeTerminal t(true);
    t.answers_modes = answers_modes;
    t.saves_modes = !answers_modes;
    FakeTerminal::Model theme = FakeTerminal::InitialModel();
    theme.entries[1] = "rgb:1212/3434/5656";  // a theme of the user's own
    theme.modes[66] = 1;
    theme.modes[1036] = 1;  // Alt as Escape, as VTE and a set-up xterm have it
    theme.modes[2004] = 2;
    t.SetState(theme);
    pc::Reset();
    std::string error;
    ASSERT_TRUE(terminal::Open(OptionsFor(t, "xterm-256color", nullptr), error)) << error;
    ASSERT_EQ(terminal::CurrentStats().mode, terminal::ColourMode::kPalette);
    WaitFor(20000);
    EXPECT_EQ(t.State().modes[2004], 1);
    uint8_t dac[pc::kDacBytes] = {};
    pc::WriteDac(dac);
    WriteText(0, 0, "drawn", 0x0F);
    WaitFor(20000);
    terminal::Close();
    t.Drained();
    FakeTerminal::Model now = t.State();
    EXPECT_EQ(now.entries, theme.entries);
    EXPECT_EQ(now.modes, theme.modes);
  }
}

// At start the terminal's own colours fade with the DAC over what the shell showed,
// which stays on the screen until the program draws.
TEST(TerminalFrontend, FadesTheTerminalsOwnColoursAtStart) {
  FakeTerminal t(true);
  pc::Reset();
  std::string error;
  ASSERT_TRUE(terminal::Open(OptionsFor(t, "xterm-256color", nullptr), error)) << error;
  uint8_t dac[pc::kDacBytes];
  pc::ReadDac(dac);
  for (auto& v : dac) v = static_cast<uint8_t>(v / 2);
  pc::WriteDac(dac);
  WaitFor(20000);
  t.Drained();
  FakeTerminal::Model half = t.State(), initial = FakeTerminal::InitialModel();
  for (int key : {1, 15, 1010, 1011}) {
    uint32_t was = terminal::ParseColourValue(initial.entries[key]).value();
    uint32_t now = terminal::ParseColourValue(half.entries[key]).value();
    for (int shift : {16, 8, 0}) EXPECT_NEAR(int(now >> shift & 255), int(was >> shift & 255) / 2, 2) << key;
  }
  EXPECT_EQ(t.Output().find("\x1b[2J"), std::string::npos) << "the shell's text is darkened, not wiped";
  for (auto& v : dac) v = 0;
  pc::WriteDac(dac);
  WriteText(0, 0, "title", 0x0F);
  WaitFor(20000);
  EXPECT_NE(t.Drained().find("\x1b[2J"), std::string::npos);
  terminal::Close();
  t.Drained();
  EXPECT_EQ(t.State().entries, initial.entries);
}

// An 80x24 terminal is asked for 80x25 (xterm's window operation) and given its size back.
TEST(TerminalFrontend, AsksForTheRowItLacksAndGivesItBack) {
  FakeTerminal t(false);
  t.Resize(80, 24);
  pc::Reset();
  std::string error;
  ASSERT_TRUE(terminal::Open(OptionsFor(t, "xterm-256color", "truecolor"), error)) << error;
  WaitFor(20000);
  t.Drained();
  EXPECT_EQ(t.State().size_requests, "25;80;");
  EXPECT_NE(t.Output().find("make the window larger"), std::string::npos) << "until the terminal has grown";
  terminal::Close();
  t.Drained();
  EXPECT_EQ(t.State().size_requests, "25;80;24;80;");
}

// Ctrl-Z from outside: the shell's lines go below the picture and every mode goes back;
// on resume every mode start set is set again.
TEST(TerminalFrontend, SuspendAndResumeSwitchEveryMode) {
  FakeTerminal t(false);
  pid_t pid = OpenInChild(t, [] {
    for (;;) WaitFor(100000);
  });
  ASSERT_GE(pid, 0);
  auto wait_for_modes = [&](int keypad, int alt, int paste) {
    for (int i = 0; i < 500; ++i) {
      auto m = t.State().modes;
      if (m[66] == keypad && m[1036] == alt && m[2004] == paste) return true;
      usleep(10000);
    }
    return false;
  };
  EXPECT_TRUE(wait_for_modes(1, 1, 1));
  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(wait_for_modes(2, 1, 2));
  std::string out = t.Drained();
  size_t below = out.rfind("\x1b[25H");
  ASSERT_NE(below, std::string::npos);
  EXPECT_LT(below, out.rfind("\x1b[?2004l")) << "the cursor goes below the picture before the modes go back";
  kill(pid, SIGCONT);
  EXPECT_TRUE(wait_for_modes(1, 1, 1));
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer's stop is a way out too: the terminal comes back as from a crash.
TEST(TerminalFrontend, ASanitizerStopRestoresTheTerminal) {
  FakeTerminal t(true);
  pid_t pid = OpenInChild(t, [] {
    volatile char* bytes = new char[4];
    bytes[4] = 1;  // the sanitizer stops the program here
  });
  ASSERT_GE(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2);
  EXPECT_NE(t.Drained().find("\x1b[?2004l"), std::string::npos);
  termios now{};
  tcgetattr(t.slave(), &now);
  EXPECT_TRUE(SameModes(now, t.initial()));
}
#endif

}  // namespace
