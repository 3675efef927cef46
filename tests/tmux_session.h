#pragma once
// A program running in a real terminal: a private tmux server with one 80x25
// pane, keys sent as a person would type them, and the pane read back as text.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

class TmuxSession {
 public:
  TmuxSession(const std::string& command, const std::string& directory, int columns = 80, int rows = 25)
      : socket_("quarvel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)),
        status_file_("/tmp/" + socket_ + ".status") {
    // After the program the pane waits untouched, so its last screen can be read; the
    // status goes to a file outside the program's directory.
    std::string run = command + "; echo $? > " + status_file_ + "; exec sleep 3600";
    Tmux("new-session -d -s main -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
         Quote(directory) + " " + Quote(run));
  }
  ~TmuxSession() {
    Tmux("kill-server");
    std::remove(status_file_.c_str());
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Key names as tmux knows them: Enter, Escape, Space, Down, PageDown, ...
  void Keys(const std::string& names) { Tmux("send-keys -t main " + names); }
  void Type(const std::string& text) { Tmux("send-keys -t main -l " + Quote(text)); }

  std::string Screen() { return Tmux("capture-pane -p -t main"); }

  // Whether the pane shows text, on one row or running on over the end of a row.
  bool Shows(const std::string& text) {
    std::string screen = Screen();
    if (screen.find(text) != std::string::npos) return true;
    std::string joined;
    for (char c : screen)
      if (c != '\n') joined += c;
    return joined.find(text) != std::string::npos;
  }
  // Waits until the pane shows text (or no longer does); false after the timeout.
  bool WaitFor(const std::string& text, double seconds = 10) {
    return Poll(seconds, [&] { return Shows(text); });
  }
  bool WaitGone(const std::string& text, double seconds = 10) {
    return Poll(seconds, [&] { return !Shows(text); });
  }

  // The program's exit status once it has ended; -1 while it runs (or after the timeout).
  int WaitExit(double seconds = 10) {
    int status = -1;
    Poll(seconds, [&] {
      FILE* f = std::fopen(status_file_.c_str(), "r");
      if (!f) return false;
      bool done = std::fscanf(f, "%d", &status) == 1;
      std::fclose(f);
      return done;
    });
    return status;
  }

 private:
  template <typename F>
  static bool Poll(double seconds, F done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
  }
  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  std::string Tmux(const std::string& args) {
    std::string out;
    if (FILE* p = popen(("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null").c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      pclose(p);
    }
    return out;
  }
  static inline int counter_ = 0;
  std::string socket_, status_file_;
};
