#pragma once
// A caller of the program online, for the tests and the benchmarks: its end of the
// connection read through a terminal emulator (telnet taken out, code page 437 shown
// as glyphs), steps of "wait for this text, then send these keys", and the file the
// local program saves for the same keys.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontends/door/telnet.h"
#include "frontends/headless/headless.h"
#include "platform/cp437.h"
#include "shell/shell.h"
#include "tests/vterm_screen.h"

namespace doortest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline constexpr const char* kEnter = "\r";
inline constexpr const char* kDown = "\x1b[B";
inline constexpr const char* kPageDown = "\x1b[6~";

// One step of a caller: wait until the screen shows the text, then send the bytes.
struct Step {
  std::string wait, send;
};

// From the title to the saved form and out through the main menu: the form of the
// position menu's item, with a name of the caller's own.
inline std::vector<Step> FillAndSave(int item, const std::string& name, bool save = true) {
  std::string down;
  for (int i = 1; i < item; ++i) down += kDown;
  std::vector<Step> steps = {
      {"Hit a key", " "}, {"APPLY 4  THa qUaRvEl CrEW", kEnter}, {"CODER / PROGRAMMER", down + kEnter}};
  std::string fields = name + kEnter + "Real Person" + kEnter + "33" + kPageDown;
  if (item <= 4)
    steps.push_back({"Toggle", std::string(" ") + kEnter + fields});
  else
    steps.push_back({"PeRSoNaL iNFoRMaTioN", fields});
  if (!save) return steps;
  steps.push_back({"Save this form (Y/n) : ", "y"});
  steps.push_back({"CODER / PROGRAMMER", "\x1b"});
  steps.push_back({"APPLY 4  THa qUaRvEl CrEW", "\x1b"});
  steps.push_back({"cALL oNE", ""});
  return steps;
}

// The file the local program saves for the same keys.
inline std::string ExpectedForm(int item, const std::string& name, std::string& file_name) {
  headless::Session s;
  s.Key(' ').Key(13);
  for (int i = 1; i < item; ++i) s.Extended(headless::kDown);
  s.Key(13);
  if (item <= 4) s.Key(' ').Key(13);
  s.Text(name).Key(13).Text("Real Person").Key(13).Text("33").Extended(headless::kPgDn).Key('y');
  s.Key(27).Key(27);
  char dir[] = "/tmp/quarvel-expected-XXXXXX";
  if (!mkdtemp(dir)) return {};
  fs::path old = fs::current_path();
  fs::current_path(dir);
  s.Run(shell::RunProgram);
  fs::current_path(old);
  std::string bytes;
  for (const auto& e : fs::directory_iterator(dir)) {
    file_name = e.path().filename().string();
    std::ifstream in(e.path(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(dir);
  return bytes;
}

// A caller's end of the connection: telnet taken out of what arrives, code page 437
// shown as its glyphs.
class Caller {
 public:
  Caller(int fd, bool telnet) : fd_(fd), telnet_(telnet) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }
  ~Caller() { Hang(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  int fd() const { return fd_; }
  // Reads what is there; false at the end of the connection.
  bool Read() {
    char buf[16384];
    for (;;) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        Take(std::string_view(buf, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EAGAIN) return true;
      closed_ = true;
      return false;
    }
  }
  bool Shows(const std::string& text) const {
    for (int row = 0; row < 25; ++row)
      if (screen_.Row(row).find(text) != std::string::npos) return true;
    return false;
  }
  void Send(std::string_view bytes) {
    std::string out;
    if (telnet_)
      door::telnet::AppendEscaped(bytes, out);
    else
      out = bytes;
    for (size_t done = 0; done < out.size();) {
      ssize_t n = write(fd_, out.data() + done, out.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 100);
      } else
        return;
    }
  }
  // Follows the steps; true once all are done.
  bool Advance() {
    while (step_ < steps.size() && Shows(steps[step_].wait)) Send(steps[step_++].send);
    return step_ == steps.size();
  }
  void Hang() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool closed() const { return closed_; }
  const VtScreen& screen() const { return screen_; }
  const std::string& raw() const { return raw_; }

  std::vector<Step> steps;
  size_t step_ = 0;
  bool hang_after_steps = false;  // drops the connection once the steps are done

 private:
  void Take(std::string_view bytes) {
    raw_.append(bytes);
    std::string data;
    for (char c : bytes) {
      auto b = static_cast<uint8_t>(c);
      if (telnet_ && iac_ > 0) {
        // After IAC: a doubled 0xFF is data; WILL/WONT/DO/DONT take one more byte.
        if (iac_ == 1 && b == 0xFF) {
          iac_ = 0;
        } else {
          iac_ = iac_ == 1 && b >= 0xFB ? 2 : 0;
          continue;
        }
      } else if (telnet_ && b == 0xFF) {
        iac_ = 1;
        continue;
      }
      if (b < 0x80)
        data += c;
      else
        cp437::AppendUtf8(data, cp437::ToUnicode(b));
    }
    screen_.Feed(data);
  }

  int fd_;
  bool telnet_;
  int iac_ = 0;
  bool closed_ = false;
  std::string raw_;
  VtScreen screen_;
};

// Pumps every caller until each has done its steps and seen its connection close,
// or the time is up. False on the time.
inline bool RunCallers(std::vector<Caller*> callers, double seconds) {
  auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < give_up) {
    std::vector<pollfd> fds;
    bool all_done = true;
    for (Caller* c : callers) {
      if (c->fd() < 0 || c->closed()) continue;
      all_done = false;
      fds.push_back({c->fd(), POLLIN, 0});
    }
    if (all_done) return true;
    poll(fds.data(), fds.size(), 50);
    for (Caller* c : callers) {
      if (c->fd() < 0 || c->closed()) continue;
      c->Read();
      if (c->Advance() && c->hang_after_steps) c->Hang();
    }
  }
  return false;
}

inline pid_t Spawn(const std::vector<std::string>& args, int keep_fd, int stdio_fd = -1) {
  pid_t pid = fork();
  if (pid == 0) {
    if (stdio_fd >= 0) {
      dup2(stdio_fd, 0);
      dup2(stdio_fd, 1);
    }
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

inline int WaitExit(pid_t pid, double seconds = 10) {
  auto give_up = Clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (Clock::now() < give_up) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

inline std::string Door32(int comm, int socket, const std::string& handle, int minutes = 60) {
  return std::to_string(comm) + "\r\n" + std::to_string(socket) +
         "\r\n38400\r\nThe Hideout BBS\r\n12\r\nJane Realname\r\n" + handle + "\r\n100\r\n" + std::to_string(minutes) +
         "\r\n1\r\n4\r\n";
}

}  // namespace doortest
