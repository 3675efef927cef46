// quarvel-apply in a real terminal (tmux, 80x25), used the way a person would:
// keys in, the pane read back with its colours, exit status and terminal state.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/hung_sound_server.h"
#include "tests/tmux_session.h"

namespace {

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

// The main-menu bar on item 1-3, at full colour: which item has it, 0 for none.
int MenuBar(TmuxSession& s) {
  auto vt = s.Screen();
  int bar = 0;
  for (int item = 1; item <= 3; ++item) {
    int row0 = 7 + item;
    if (vt->Glyph(row0, 23) == U'▌' && vt->Fg(row0, 23) == 0xFFFFFFu && vt->Bg(row0, 23) == 0xAAAAAAu &&
        vt->Bg(row0, 40) == 0xAAAAAAu && vt->Glyph(row0, 55) == U'▐' && vt->Fg(row0, 55) == 0x555555u)
      bar = bar ? -1 : item;
  }
  return bar;
}

class TerminalE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(TerminalE2e, TitleMenuInformationAndExit) {
  TmuxSession s(kBinary);
  ASSERT_TRUE(s.WaitFor("Hit a key", 25)) << s.Text();
  s.Keys("x");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuBar(s) == 1; })) << s.Text();
  EXPECT_NE(s.Row(9).find("APPLY 4  THa qUaRvEl CrEW"), std::string::npos);
  EXPECT_NE(s.Row(10).find("   InFo AbOuT qUaRvEl    "), std::string::npos);
  {
    auto vt = s.Screen();  // the plain items: white on black
    EXPECT_EQ(vt->Fg(9, 30), 0xFFFFFFu);
    EXPECT_EQ(vt->Bg(9, 30), 0u);
  }

  s.Keys("Down");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuBar(s) == 2; }));
  s.Keys("Enter");
  // The information page, held by the pause prompt.
  ASSERT_TRUE(s.WaitUntil([&] {
    std::string row9 = s.Row(9);
    return s.Row(25).find("Hit a key") != std::string::npos && row9.find("APPLY 4") == std::string::npos;
  }));
  s.Keys("Space");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuBar(s) == 2; })) << "the bar stays on item 2";

  s.Keys("Escape");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.Status(), 0);
  ASSERT_TRUE(s.WaitFor("PROMPT$", 23));
  EXPECT_EQ(s.Row(23).find("PROMPT$"), 0u) << "the prompt lands on row 23";
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Row(9).find("APPLY 4"), std::string::npos) << "the closing screen stays";
}

// The sound device opens beside the program: a server that never answers holds up
// neither the screen nor the end.
TEST_F(TerminalE2e, ASoundServerThatNeverAnswersHoldsUpNothing) {
  HungSoundServer server;
  ASSERT_TRUE(server.Listening());
  TmuxSession s(server.Wrap(kBinary));
  ASSERT_TRUE(s.WaitFor("Hit a key", 25)) << s.Text();
  s.Keys("x");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuBar(s) == 1; })) << s.Text();
  s.Keys("Escape");
  ASSERT_TRUE(s.WaitForExit(5)) << s.Text();
  EXPECT_EQ(s.Status(), 0);
}

TEST_F(TerminalE2e, BreakAtTheTitleEndsWithStatus255) {
  for (bool from_outside : {false, true}) {
    SCOPED_TRACE(from_outside ? "SIGINT" : "Ctrl-C");
    TmuxSession s(kBinary);
    ASSERT_TRUE(s.WaitFor("Hit a key", 25));
    if (from_outside) {
      ASSERT_TRUE(s.Signal(SIGINT));
    } else {
      s.Keys("C-c");
    }
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(s.Status(), 255);
    auto vt = s.Screen();
    bool caret_c = false;
    for (int row = 0; row < 25; ++row) caret_c = caret_c || vt->Row(row).find("^C") != std::string::npos;
    EXPECT_TRUE(caret_c) << s.Text();
    EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
    EXPECT_TRUE(s.CursorVisible());
  }
}

TEST_F(TerminalE2e, SigtermRestoresTheTerminal) {
  TmuxSession s(kBinary);
  ASSERT_TRUE(s.WaitFor("Hit a key", 25));
  ASSERT_TRUE(s.Signal(SIGTERM));
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.Status(), 128 + SIGTERM);
  EXPECT_EQ(s.SttyAfter(), s.SttyBefore());
  EXPECT_TRUE(s.CursorVisible());
}

TEST_F(TerminalE2e, SmallTerminalShowsANoticeUntilEnlarged) {
  TmuxSession s(kBinary, {}, 60, 20);
  ASSERT_TRUE(s.WaitFor("at least 80x25"));
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitFor("Hit a key", 25));
  s.Keys("x");
  ASSERT_TRUE(s.WaitUntil([&] { return MenuBar(s) == 1; })) << "the program ran on meanwhile";
  ASSERT_TRUE(s.Signal(SIGTERM));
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

// With a display and no session bus, the sound's start-up would have the D-Bus library
// launch a bus (dbus-launch --autolaunch, looked up on PATH where it is not installed)
// that outlives the program. A stand-in on PATH notes any call and leaves a process
// behind as the real one does; after the program no process of its session is left.
TEST(TerminalProgram, StartsNothingThatOutlivesIt) {
  char dir[] = "/tmp/quarvel-bus-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string launcher = std::string(dir) + "/dbus-launch", marker = std::string(dir) + "/launched";
  if (FILE* f = std::fopen(launcher.c_str(), "w")) {
    std::fprintf(f, "#!/bin/sh\ntouch '%s'\nsleep 30 &\nexit 1\n", marker.c_str());
    std::fclose(f);
  }
  chmod(launcher.c_str(), 0755);
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("PATH", (std::string(dir) + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("DISPLAY", ":99999", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    execl(kBinary, kBinary, nullptr);
    _exit(127);
  }
  // Its output read for a while (the sound starts beside the title), then the terminal closes.
  char buf[4096];
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
       std::chrono::steady_clock::now() < until;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0 && read(master, buf, sizeof buf) <= 0) break;
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(access(marker.c_str(), F_OK) != 0) << "a session bus was launched";
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string state;
    int ppid = 0, group = 0, session = 0;
    fields >> state >> ppid >> group >> session;
    if (session == pid) left += entry.path().filename().string() + " ";
  }
  EXPECT_EQ(left, "") << "processes of the program's session left running";
  std::filesystem::remove_all(dir);
}

}  // namespace
