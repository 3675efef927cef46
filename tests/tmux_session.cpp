/*
 * Runs a program inside a private tmux server whose socket sits in a fresh temporary directory,
 * then drives and reads it through the `tmux` command line. The constructor writes a shell script
 * into that directory which records `stty -a`, the program's pid and its exit status as files. The
 * later methods either shell out through Tmux or read those record files. If the directory cannot
 * be made, `dir_` stays empty, every Tmux call returns an empty string, and the destructor does
 * nothing.
 */
#include "tests/tmux_session.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Closes the quote around each embedded single quote, escapes it, then reopens the quote, so it's
// becomes 'it'\''s' for `sh`.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Collects the command's whole standard output; returns an empty string when popen fails.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TmuxSession::TmuxSession(const std::string& program, const std::string& directory, int columns, int rows) {
  // The socket lives in a directory of this session's own, so no two sessions,
  // in one test run or in runs side by side, ever share a server.
  char templ[] = "/tmp/quarvel-tmux-XXXXXX";
  if (!mkdtemp(templ)) return;
  dir_ = templ;
  auto record = [&](const char* name) { return Quote((dir_ / name).string()); };
  std::ofstream script(dir_ / "run.sh");
  // The order of steps matters: the inner `sh` writes its own pid before exec, so the recorded pid
  // is the program's. `done` is touched last, so WaitForExit only succeeds once the status and the
  // after-settings are on disk. The final `exec sleep` keeps the pane and its last screen alive.
  script << "cd " << Quote(directory.empty() ? dir_.string() : directory) << " || exit\n"
         << "stty -a > " << record("before") << "\n"
         << "sh -c 'echo $$ > \"$1\"; exec \"$0\"' " << Quote(program) << " " << record("pid") << "\n"
         << "echo $? > " << record("status") << "\n"
         << "stty -a > " << record("after") << "\n"
         << "touch " << record("done") << "\n"
         << "printf 'PROMPT$ '\n"
         << "exec sleep 600\n";
  script.close();
  Tmux("new-session -d -s main -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
       " -e COLORTERM=truecolor -e LC_ALL=C.UTF-8 " + Quote("sh " + record("run.sh")));
}

TmuxSession::~TmuxSession() {
  if (dir_.empty()) return;
  Tmux("kill-server");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

bool TmuxSession::Available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string TmuxSession::Tmux(const std::string& args) {
  if (dir_.empty()) return {};
  // UTF-8 whatever the caller's locale: the program draws plain ASCII outside it.
  return Output("tmux -u -S " + Quote((dir_ / "socket").string()) + " -f /dev/null " + args + " 2>/dev/null");
}

void TmuxSession::Keys(const std::string& names) { Tmux("send-keys -t main " + names); }
void TmuxSession::Type(const std::string& text) { Tmux("send-keys -t main -l " + Quote(text)); }
void TmuxSession::Resize(int columns, int rows) {
  Tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

std::string TmuxSession::Text() { return Tmux("capture-pane -p -t main"); }

std::unique_ptr<VtScreen> TmuxSession::Screen() {
  std::string text = Tmux("capture-pane -p -e -t main");
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string crlf;
  // A bare LF moves down without returning to column 0, so each one becomes CRLF.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto vt = std::make_unique<VtScreen>(25, 80);
  vt->Feed("\x1b[H" + crlf);
  return vt;
}

// Converts the 1-based row to the 0-based row that VtScreen uses.
std::string TmuxSession::Row(int row) { return Screen()->Row(row - 1); }

bool TmuxSession::CursorVisible() { return Tmux("display -p -t main '#{cursor_flag}'") == "1\n"; }

bool TmuxSession::Shows(const std::string& text, int row) {
  if (row) return Row(row).find(text) != std::string::npos;
  std::string screen = Text();
  if (screen.find(text) != std::string::npos) return true;
  // Removing the newlines lets text that wraps match, such as "HEL" at a row's end followed by
  // "LO" on the next row.
  std::string joined;
  for (char c : screen)
    if (c != '\n') joined += c;
  return joined.find(text) != std::string::npos;
}

bool TmuxSession::WaitUntil(const std::function<bool()>& ready, double seconds) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < give_up) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Checks one last time after the deadline, so a condition that turns true just then still
  // counts.
  return ready();
}

bool TmuxSession::WaitForExit(double seconds) {
  return WaitUntil([&] { return fs::exists(dir_ / "done"); }, seconds);
}

int TmuxSession::Status() {
  std::string s = Slurp(dir_ / "status");
  // A missing or empty record gives -1; "0\n" parses as 0.
  return s.empty() ? -1 : std::atoi(s.c_str());
}

bool TmuxSession::Signal(int number) {
  // Never 0 or -1 from a missing record: those would signal the test itself or everything.
  pid_t pid = std::atoi(Slurp(dir_ / "pid").c_str());
  return pid > 0 && kill(pid, number) == 0;
}
std::string TmuxSession::SttyBefore() { return Slurp(dir_ / "before"); }
std::string TmuxSession::SttyAfter() { return Slurp(dir_ / "after"); }
