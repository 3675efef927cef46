#pragma once
// The terminal's side of a pseudo-terminal, for tests and benchmarks of the
// terminal front end: it collects what the front end sends and answers its
// start-up queries as a terminal with or without a settable palette would, or as
// konsole 22.12 does: it answers palette queries but ignores every palette change.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

class FakeTerminal {
 public:
  explicit FakeTerminal(bool answers_palette, bool answers_attributes = true, bool applies_palette = true)
      : palette_(answers_palette), attributes_(answers_attributes), applies_(applies_palette) {
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave_, &initial_);
    reader_ = std::thread([this] { Read(); });
  }
  ~FakeTerminal() {
    stop_ = true;
    reader_.join();
    close(slave_);
    close(master_);
  }

  int slave() const { return slave_; }
  int master() const { return master_; }
  void Resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  void Type(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Pause(bool paused) { paused_ = paused; }
  std::string Output() {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Everything sent so far, once the reader has found the line quiet: a wait that
  // timed out began after the last byte was taken.
  std::string Drained() {
    const int from = quiet_waits_;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (quiet_waits_ < from + 2 && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Output();
  }
  const termios& initial() const { return initial_; }

 private:
  void Read() {
    char buf[65536];
    while (!stop_) {
      if (paused_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) {
        ++quiet_waits_;
        continue;
      }
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::string answer;
      {
        std::lock_guard lock(mutex_);
        output_.append(buf, static_cast<size_t>(n));
        answer = Answers();
      }
      if (!answer.empty()) Type(answer);
    }
  }

  // Answers each query, in the order sent, and keeps palette entry 0 as set.
  std::string Answers() {
    std::string answer;
    for (;;) {
      size_t at = output_.find('\x1b', scanned_);
      if (at == std::string::npos) {
        scanned_ = output_.size();
        break;
      }
      std::string_view rest = std::string_view(output_).substr(at);
      constexpr std::string_view kEntry0 = "\x1b]4;0;";
      if (rest.starts_with(kEntry0)) {
        size_t end = rest.find("\x1b\\");
        if (end == std::string_view::npos) break;  // the rest is on its way
        std::string_view value = rest.substr(kEntry0.size(), end - kEntry0.size());
        if (value == "?" && palette_)
          answer += "\x1b]4;0;" + entry0_ + "\x1b\\";
        else if (value != "?" && applies_)
          entry0_ = value;
      } else if (rest.starts_with("\x1b[c") && attributes_) {
        answer += "\x1b[?62;22c";
      } else if (rest.size() < 8 && std::string_view("\x1b]4;0;").starts_with(rest)) {
        break;
      }
      scanned_ = at + 1;
    }
    return answer;
  }

  bool palette_, attributes_, applies_;
  size_t scanned_ = 0;
  std::string entry0_ = "rgb:0000/0000/0000";
  int master_ = -1, slave_ = -1;
  termios initial_{};
  std::thread reader_;
  std::atomic<bool> stop_{false}, paused_{false};
  std::atomic<int> quiet_waits_{0};
  std::mutex mutex_;
  std::string output_;
};
