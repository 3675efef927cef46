#pragma once
// A program running in a real terminal: a private tmux server with one pane, keys
// sent as a person would type them, and the pane read back as text or, colours
// included, through a terminal emulator. Around the program the pane records the
// terminal settings before and after, its pid and its exit status, then shows a
// prompt where a shell's would go and waits untouched, so the last screen stays.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/vterm_screen.h"

class TmuxSession {
 public:
  // Runs program in directory (the session's own scratch directory when empty).
  explicit TmuxSession(const std::string& program, const std::string& directory = {}, int columns = 80, int rows = 25);
  ~TmuxSession();  // ends this session's server only
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  static bool Available();  // whether tmux is installed

  // Key names as tmux knows them: Enter, Escape, Space, Down, PageDown, C-c, ...
  void Keys(const std::string& names);
  void Type(const std::string& text);  // literal text
  void Resize(int columns, int rows);

  std::string Text();                  // the pane as plain text, one line a row
  std::unique_ptr<VtScreen> Screen();  // the pane as an 80x25 terminal shows it, colours included
  std::string Row(int row);            // row 1-25 of Screen()
  bool CursorVisible();

  // Whether the pane shows text: on the given row (1-25), or anywhere when row is 0,
  // on one row or running on over the end of a row.
  bool Shows(const std::string& text, int row = 0);
  // Polls until ready() or the timeout; false after the timeout.
  static bool WaitUntil(const std::function<bool()>& ready, double seconds = 15);
  bool WaitFor(const std::string& text, int row = 0) {
    return WaitUntil([&] { return Shows(text, row); });
  }
  bool WaitGone(const std::string& text) {
    return WaitUntil([&] { return !Shows(text); });
  }

  // Whether the program has ended and the terminal settings after it are recorded.
  bool WaitForExit(double seconds = 15);
  int Status();              // its exit status; -1 while it runs
  bool Signal(int number);   // sends the program a signal; false when its pid is not known
  std::string SttyBefore();  // `stty -a` before and after the program
  std::string SttyAfter();

 private:
  std::string Tmux(const std::string& args);
  std::filesystem::path dir_;  // the socket and the records
};
