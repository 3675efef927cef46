// quarvel-apply in a real terminal (tmux, 80x25), used the way a person would:
// keys in, the pane read back with its colours, exit status and terminal state.
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/vterm_screen.h"

namespace {

namespace fs = std::filesystem;
constexpr const char* kBinary = QUARVEL_APPLY_BINARY;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int s = pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool HaveTmux() {
  int status = -1;
  Shell("tmux -V 2>/dev/null", &status);
  return status == 0;
}

// One tmux server of its own per session, running the program through a small
// script that records the terminal settings around it, its exit status and pid,
// then prints a prompt where the shell's would go.
class TmuxSession {
 public:
  explicit TmuxSession(int columns = 80, int rows = 25) {
    static int counter = 0;
    socket_ = "quarvel-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    char tmpl[] = "/tmp/quarvel-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream script(dir_ / "run.sh");
    script << "cd '" << dir_.string() << "'\n"
           << "stty -a > before.txt\n"
           << "sh -c 'echo $$ > pid.txt; exec \"$0\"' '" << kBinary << "'\n"
           << "echo $? > status.txt\n"
           << "stty -a > after.txt\n"
           << "touch done\n"
           << "printf 'PROMPT$ '\n"
           << "exec sleep 600\n";
    script.close();
    Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " -e COLORTERM=truecolor 'sh " + (dir_ / "run.sh").string() + "'");
  }
  ~TmuxSession() {
    Tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Tmux(const std::string& args) { return Shell("tmux -f /dev/null -L " + socket_ + " " + args + " 2>&1"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }

  // The pane as a terminal shows it, colours included.
  std::unique_ptr<VtScreen> Screen() {
    std::string text = Tmux("capture-pane -p -e -t 0");
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto vt = std::make_unique<VtScreen>(25, 80);
    vt->Feed("\x1b[H" + crlf);
    return vt;
  }
  std::string Row(int row) { return Screen()->Row(row - 1); }

  bool WaitUntil(const std::function<bool()>& ready, int seconds = 15) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ready();
  }
  bool WaitForText(int row, const std::string& text, int seconds = 15) {
    return WaitUntil([&] { return Row(row).find(text) != std::string::npos; }, seconds);
  }
  bool WaitForExit() {
    return WaitUntil([&] { return fs::exists(dir_ / "done"); });
  }
  int Status() { return std::atoi(Slurp(dir_ / "status.txt").c_str()); }
  pid_t Pid() { return std::atoi(Slurp(dir_ / "pid.txt").c_str()); }
  std::string SttyBefore() { return Slurp(dir_ / "before.txt"); }
  std::string SttyAfter() { return Slurp(dir_ / "after.txt"); }
  bool CursorVisible() { return Tmux("display -p -t 0 '#{cursor_flag}'") == "1\n"; }

  // The main-menu bar on item 1-3, at full colour: which item has it, 0 for none.
  int MenuBar() {
    auto vt = Screen();
    int bar = 0;
    for (int item = 1; item <= 3; ++item) {
      int row0 = 7 + item;
      if (vt->Glyph(row0, 23) == U'▌' && vt->Fg(row0, 23) == 0xFFFFFFu && vt->Bg(row0, 23) == 0xAAAAAAu &&
          vt->Bg(row0, 40) == 0xAAAAAAu && vt->Glyph(row0, 55) == U'▐' &&
          vt->Fg(row0, 55) == 0x555555u)
        bar = bar ? -1 : item;
    }
    return bar;
  }

 private:
  std::string socket_;
  fs::path dir_;
};

class TerminalE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalE2e, TitleMenuInformationAndExit) {
  TmuxSession s;
  ASSERT_TRUE(s.WaitForText(25, "Hit a key")) << s.Tmux("capture-pane -p -t 0");
  s.Keys("x");
  ASSERT_TRUE(s.WaitUntil([&] { return s.MenuBar() == 1; })) << s.Tmux("capture-pane -p -e -t 0");
  EXPECT_NE(s.Row(9).find("APPLY 4  THa qUaRvEl CrEW"), std::string::npos);
  EXPECT_NE(s.Row(10).find("   InFo AbOuT qUaRvEl    "), std::string::npos);
  {
    auto vt = s.Screen();  // the plain items: white on black
    EXPECT_EQ(vt->Fg(9, 30), 0xFFFFFFu);
    EXPECT_EQ(vt->Bg(9, 30), 0u);
  }

  s.Keys("Down");
  ASSERT_TRUE(s.WaitUntil([&] { return s.MenuBar() == 2; }));
  s.Keys("Enter");
  // The information page, held by the pause prompt.
  ASSERT_TRUE(s.WaitUntil([&] {
    std::string row9 = s.Row(9);
    return s.Row(25).find("Hit a key") != std::string::npos && row9.find("APPLY 4") == std::string::npos;
  }));
  s.Keys("Space");
  ASSERT_TRUE(s.WaitUntil([&] { return s.MenuBar() == 2; })) << "the bar stays on item 2";

  s.Keys("Escape");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.Status(), 0);
  ASSERT_TRUE(s.WaitForText(23, "PROMPT$"));
  EXPECT_EQ(s.Row(23).find("PROMPT$"), 0u) << "the prompt lands on row 23";
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Row(9).find("APPLY 4"), std::string::npos) << "the closing screen stays";
}

TEST_F(TerminalE2e, BreakAtTheTitleEndsWithStatus255) {
  for (bool from_outside : {false, true}) {
    SCOPED_TRACE(from_outside ? "SIGINT" : "Ctrl-C");
    TmuxSession s;
    ASSERT_TRUE(s.WaitForText(25, "Hit a key"));
    if (from_outside)
      kill(s.Pid(), SIGINT);
    else
      s.Keys("C-c");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(s.Status(), 255);
    auto vt = s.Screen();
    bool caret_c = false;
    for (int row = 0; row < 25; ++row) caret_c = caret_c || vt->Row(row).find("^C") != std::string::npos;
    EXPECT_TRUE(caret_c) << s.Tmux("capture-pane -p -t 0");
    EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
    EXPECT_TRUE(s.CursorVisible());
  }
}

TEST_F(TerminalE2e, SigtermRestoresTheTerminal) {
  TmuxSession s;
  ASSERT_TRUE(s.WaitForText(25, "Hit a key"));
  kill(s.Pid(), SIGTERM);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.Status(), 128 + SIGTERM);
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_TRUE(s.CursorVisible());
}

TEST_F(TerminalE2e, SmallTerminalShowsANoticeUntilEnlarged) {
  TmuxSession s(60, 20);
  ASSERT_TRUE(s.WaitUntil([&] { return s.Tmux("capture-pane -p -t 0").find("at least 80x25") != std::string::npos; }));
  s.Tmux("resize-window -t 0 -x 80 -y 25");
  ASSERT_TRUE(s.WaitForText(25, "Hit a key"));
  s.Keys("x");
  ASSERT_TRUE(s.WaitUntil([&] { return s.MenuBar() == 1; })) << "the program ran on meanwhile";
  kill(s.Pid(), SIGTERM);
  ASSERT_TRUE(s.WaitForExit());
  // The same modes; only the size on the first line differs.
  auto modes = [](const std::string& stty) { return stty.substr(stty.find('\n')); };
  EXPECT_EQ(modes(s.SttyAfter()), modes(s.SttyBefore()));
}

// Not on a terminal: one line on standard error and a failure status.
TEST(TerminalE2eNoTty, RefusesToRunWithoutATerminal) {
  int status = -1;
  std::string out = Shell(std::string(kBinary) + " < /dev/null 2>&1", &status);
  EXPECT_EQ(out, "quarvel-apply: standard input and output must be a terminal\n");
  EXPECT_NE(status, 0);

  // Standard input a terminal, standard output a pipe.
  int master, slave, pipe_fds[2];
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  pid_t pid;
  char* argv[] = {const_cast<char*>(kBinary), nullptr};
  ASSERT_EQ(posix_spawn(&pid, kBinary, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string err;
  char buf[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) err.append(buf, static_cast<size_t>(n));
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  close(pipe_fds[0]);
  close(master);
  close(slave);
}

}  // namespace
