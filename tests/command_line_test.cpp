// --help, --version and usage errors of both programs: the answers themselves, and
// the built binaries on a pseudo-terminal, whose settings and screen they must leave
// untouched.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "shell/command_line.h"

namespace {

constexpr const char* kApply = QUARVEL_APPLY_BINARY;
constexpr const char* kVga = QUARVEL_VGA_BINARY;
const std::string kUsage = " [--help | --version]\n";

struct Answer {
  int status;
  std::string out, err;
};

Answer Ask(const command_line::Program& program, std::vector<const char*> args) {
  args.insert(args.begin(), program.name);
  std::ostringstream out, err;
  int status = command_line::Handle(static_cast<int>(args.size()), args.data(), program, out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, AnswersForBothPrograms) {
  for (const auto* program : {&command_line::kTerminalProgram, &command_line::kWindowProgram}) {
    const std::string name = program->name;
    SCOPED_TRACE(name);
    Answer run = Ask(*program, {});
    EXPECT_EQ(run.status, command_line::kRun);
    EXPECT_EQ(run.out + run.err, "");

    Answer help = Ask(*program, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Usage: " + name + kUsage, 0), 0u) << help.out;
    for (const char* part : {"Keys:", "Shift-Tab", "Exit status:", "  255  ", "(6)"})
      EXPECT_NE(help.out.find(part), std::string::npos) << part;
    for (const forms::Position& p : forms::kPositions)
      EXPECT_NE(help.out.find(p.file_name), std::string::npos) << p.file_name;
    EXPECT_NE(help.out.find("ARTIST.ANS,\nCOURIER.ANS, DISTSITE.ANS or HQ.ANS (ANSI"), std::string::npos) << help.out;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;

    Answer version = Ask(*program, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out.rfind(name + " " + QUARVEL_PROJECT_VERSION + "\n", 0), 0u) << version.out;
  }
  EXPECT_NE(Ask(command_line::kWindowProgram, {"--version"}).out.find("GNU General Public License, version 2"),
            std::string::npos);
}

TEST(CommandLine, AnythingElseIsAOneLineUsageError) {
  struct Case {
    std::vector<const char*> args;
    std::string complaint;
  };
  const Case cases[] = {
      {{"-h"}, "unknown argument '-h'"},
      {{"--HELP"}, "unknown argument '--HELP'"},
      {{""}, "unknown argument ''"},
      {{"CODER.ANS"}, "unknown argument 'CODER.ANS'"},
      {{"--help", "--version"}, "unexpected argument '--version'"},
      {{"--version", "x"}, "unexpected argument 'x'"},
      {{"x", "--help"}, "unknown argument 'x'"},
  };
  for (const Case& c : cases) {
    Answer a = Ask(command_line::kTerminalProgram, c.args);
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "quarvel-apply: " + c.complaint + "; usage: quarvel-apply" + kUsage);
  }
}

// One run of a built binary with a pseudo-terminal as its controlling terminal and
// standard input; standard output on the terminal or on a pipe, standard error on a pipe.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err, terminal;
  bool settings_kept = false;
};

Outcome RunOnTerminal(const char* binary, std::vector<const char*> args, bool stdout_on_terminal,
                      double stop_after_seconds = 10) {
  Outcome run;
  int master, slave;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  termios before{};
  tcgetattr(slave, &before);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return run;
  args.insert(args.begin(), binary);
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(stdout_on_terminal ? slave : out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // No display: a window program that tried to open one would fail, not appear.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    setenv("TERM", "xterm-256color", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL keeps allocations to the end of the process by design.
    if (std::strcmp(binary, kVga) == 0) setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execv(binary, const_cast<char* const*>(args.data()));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  const auto stop_at = std::chrono::steady_clock::now() + std::chrono::duration<double>(stop_after_seconds);
  bool stopped = false;
  int status = 0;
  for (;;) {
    pollfd fds[3] = {{master, POLLIN, 0}, {out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    poll(fds, 3, 20);
    std::string* sinks[3] = {&run.terminal, &run.out, &run.err};
    for (int i = 0; i < 3; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) sinks[i]->append(buf, static_cast<size_t>(n));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    if (!stopped && std::chrono::steady_clock::now() > stop_at) {
      kill(pid, SIGTERM);
      stopped = true;
    }
  }
  // What is still buffered once it has ended.
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (auto [fd, sink] : {std::pair{master, &run.terminal}, {out_pipe[0], &run.out}, {err_pipe[0], &run.err}}) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) sink->append(buf, static_cast<size_t>(n));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  termios after{};
  tcgetattr(slave, &after);
  run.settings_kept = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                      before.c_cflag == after.c_cflag && before.c_lflag == after.c_lflag &&
                      std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  for (int fd : {master, slave, out_pipe[0], err_pipe[0]}) close(fd);
  return run;
}

TEST(CommandLineBinaries, AnswerWithoutTouchingTheTerminal) {
  struct Case {
    const char* binary;
    const char* arg;
    int status;
    std::string out_starts, err_starts;
  };
  const Case cases[] = {
      {kApply, "--help", 0, "Usage: quarvel-apply [--help | --version]\n", ""},
      {kApply, "--version", 0, std::string("quarvel-apply ") + QUARVEL_PROJECT_VERSION + "\n", ""},
      {kApply, "--bogus", 2, "", "quarvel-apply: unknown argument '--bogus'; usage: quarvel-apply [--help"},
      {kVga, "--help", 0, "Usage: quarvel-vga [--help | --version]\n", ""},
      {kVga, "--version", 0, std::string("quarvel-vga ") + QUARVEL_PROJECT_VERSION + "\n", ""},
      {kVga, "-fullscreen", 2, "", "quarvel-vga: unknown argument '-fullscreen'; usage: quarvel-vga [--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.binary) + " " + c.arg);
    Outcome run = RunOnTerminal(c.binary, {c.arg}, false);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.out_starts, 0), 0u) << run.out;
    EXPECT_EQ(run.err.rfind(c.err_starts, 0), 0u) << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_EQ(run.terminal, "") << "written to the terminal";
    EXPECT_TRUE(run.settings_kept);
  }
}

TEST(CommandLineBinaries, HelpOnTheTerminalIsPlainText) {
  for (const char* binary : {kApply, kVga}) {
    Outcome run = RunOnTerminal(binary, {"--help"}, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.terminal.find("Exit status:\r\n"), std::string::npos) << run.terminal;
    EXPECT_EQ(run.terminal.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
    EXPECT_TRUE(run.settings_kept);
  }
}

// The answer goes to a file under a file size limit of nothing, with the limit's
// signal ignored, so the write itself fails. (A redirection to /dev/full would
// plant a regular file there, as root, where the device is missing.)
TEST(CommandLineBinaries, AFailedWriteOfTheAnswerIsNoSuccess) {
  char path[] = "/tmp/quarvel-answer-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);
    execl(kApply, kApply, "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  struct stat st {};
  stat(path, &st);
  unlink(path);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(st.st_size, 0) << "nothing was written";
}

// Without an argument the program starts as ever: it takes the terminal over (which
// also shows that this harness sees what a program writes there).
TEST(CommandLineBinaries, NoArgumentStartsTheProgram) {
  Outcome run = RunOnTerminal(kApply, {}, true, 1.5);
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_NE(run.terminal.find('\x1b'), std::string::npos);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.settings_kept) << "the terminal is restored after kill -TERM";
}

// Without a display there is nothing to show the program in, so no invisible window
// runs on with its music: status 1 at once.
TEST(CommandLineBinaries, TheWindowProgramWithoutADisplayEndsWithStatusOne) {
  Outcome run = RunOnTerminal(kVga, {}, false);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("quarvel-vga: cannot open a window: no display"), std::string::npos) << run.err;
  EXPECT_EQ(run.terminal, "");
}

}  // namespace
