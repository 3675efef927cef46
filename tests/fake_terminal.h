#pragma once
// The terminal's side of a pseudo-terminal, for tests and benchmarks of the
// terminal front end: it collects what the front end sends, keeps the palette, the
// default colours and the modes as the front end sets them, and answers queries as
// a terminal with or without a settable palette would, or as konsole 22.12 does: it
// answers palette queries but ignores every palette change.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

 public:
  // What the terminal holds that the front end may change, as it reports it.
  struct Model {
    std::map<int, std::string> entries, defaults;  // palette 0-15, the default colours 1010 and 1011
    std::map<int, int> modes{{66, 2}, {1036, 1}, {2004, 2}, {25, 1}};  // DECRQM states: 1 set, 2 reset
    std::map<int, int> saved;                                          // by XTSAVE
    std::string size_requests;                                         // window operations, "rows;columns;"
  };
  static Model InitialModel() {
    Model m;
    for (int i = 0; i < 18; ++i) {
      char v[32];
      std::snprintf(v, sizeof v, "rgb:%04x/%04x/%04x", i * 0x0f0f % 0x10000, i * 0x0101, 0x2000 + i);
      m.entries[i < 16 ? i : 1000 + i - 6] = v;  // the default colours as 1010, 1011
    }
    m.defaults = m.entries;
    return m;
  }

  // Whether mode queries (DECRQM) and mode saving (XTSAVE, XTRESTORE) are understood.
  std::atomic<bool> answers_modes{true}, saves_modes{false};
  Model State() {
    std::lock_guard lock(mutex_);
    return model_;
  }
  void SetState(const Model& m) {
    std::lock_guard lock(mutex_);
    model_ = m;
  }

 private:
  // Acts on each command and answers each query, in the order sent.
  std::string Answers() {
    std::string answer;
    while (scanned_ < output_.size()) {
      size_t at = output_.find('\x1b', scanned_);
      if (at == std::string::npos) {
        scanned_ = output_.size();
        break;
      }
      std::string_view rest = std::string_view(output_).substr(at);
      if (rest.size() < 2) break;
      size_t length = 2;
      if (rest[1] == ']') {
        size_t end = rest.find("\x1b\\");
        if (end == std::string_view::npos) break;  // the rest is on its way
        Osc(std::string(rest.substr(2, end - 2)), answer);
        length = end + 2;
      } else if (rest[1] == '[') {
        size_t end = 2;
        while (end < rest.size() && (rest[end] < 0x40 || rest[end] > 0x7E)) ++end;
        if (end >= rest.size()) break;
        Csi(std::string(rest.substr(2, end - 2)), rest[end], answer);
        length = end + 1;
      } else if (rest[1] == '=' || rest[1] == '>') {
        model_.modes[66] = rest[1] == '=' ? 1 : 2;
      }
      scanned_ = at + length;
    }
    return answer;
  }

  static std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t semi; (semi = s.find(';', from)) != std::string::npos; from = semi + 1)
      parts.push_back(s.substr(from, semi - from));
    parts.push_back(s.substr(from));
    return parts;
  }

  void Osc(const std::string& body, std::string& answer) {
    std::vector<std::string> p = Split(body);
    int command = std::atoi(p[0].c_str());
    auto value = [&](int key, const std::string& colour, const std::string& prefix) {
      if (colour == "?" && palette_)
        answer += "\x1b]" + prefix + model_.entries[key] + "\x1b\\";
      else if (colour != "?" && applies_)
        model_.entries[key] = colour;
    };
    if (command == 4) {
      for (size_t i = 1; i + 1 < p.size(); i += 2) value(std::atoi(p[i].c_str()), p[i + 1], "4;" + p[i] + ";");
    } else if (command == 10 || command == 11) {
      value(1000 + command, p.size() > 1 ? p[1] : "", std::to_string(command) + ";");
    } else if (command == 104) {
      if (p.size() == 1 || p[1].empty()) {
        for (int i = 0; i < 16; ++i) model_.entries[i] = model_.defaults[i];
      }
      for (size_t i = 1; i < p.size() && !p[i].empty(); ++i)
        model_.entries[std::atoi(p[i].c_str())] = model_.defaults[std::atoi(p[i].c_str())];
    } else if (command == 110 || command == 111) {
      model_.entries[900 + command] = model_.defaults[900 + command];
    }
  }

  void Csi(const std::string& params, char final, std::string& answer) {
    if (final == 'c' && params.empty() && attributes_) answer += "\x1b[?62;22c";
    if (final == 't' && params.starts_with("8;")) model_.size_requests += params.substr(2) + ";";
    if (params.empty() || params[0] != '?') return;
    std::string body = params.substr(1);
    if (final == 'p' && body.ends_with("$")) {
      if (!answers_modes) return;
      int n = std::atoi(body.c_str());
      answer += "\x1b[?" + std::to_string(n) + ";" + std::to_string(model_.modes.count(n) ? model_.modes[n] : 0) + "$y";
      return;
    }
    for (const std::string& n : Split(body)) {
      int mode = std::atoi(n.c_str());
      if (!model_.modes.count(mode)) continue;
      if (final == 'h' || final == 'l') model_.modes[mode] = final == 'h' ? 1 : 2;
      if (final == 's' && saves_modes) model_.saved[mode] = model_.modes[mode];
      if (final == 'r' && saves_modes && model_.saved.count(mode)) model_.modes[mode] = model_.saved[mode];
    }
  }

  bool palette_, attributes_, applies_;
  size_t scanned_ = 0;
  Model model_ = InitialModel();
  int master_ = -1, slave_ = -1;
  termios initial_{};
  std::thread reader_;
  std::atomic<bool> stop_{false}, paused_{false};
  std::atomic<int> quiet_waits_{0};
  std::mutex mutex_;
  std::string output_;
};
