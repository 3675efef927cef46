#pragma once
// The two programs take no arguments of their own. --help and --version answer on
// stdout before anything touches the terminal, the window or the sound device; any
// other argument is a one-line usage error on stderr.
#include <iosfwd>

namespace command_line {

constexpr int kUsageStatus = 2;  // as the shells and most tools use it
constexpr int kRun = -1;         // no argument: start the program

struct Program {
  const char* name;      // as the user types it: quarvel-apply
  const char* summary;   // what it is, a line or two
  const char* no_start;  // why it ends with status 1 before it starts
  const char* statuses;  // its own ways out, one "  N    meaning" line each
  const char* notes;     // after the version line; may be empty
};

// The two programs.
extern const Program kTerminalProgram;  // quarvel-apply
extern const Program kWindowProgram;    // quarvel-vga

// The version of the build, from the project's version.
const char* Version();

// Answers the arguments: the exit status once the answer is written, or kRun.
int Handle(int argc, const char* const* argv, const Program& program, std::ostream& out, std::ostream& err);
// The same on stdout and stderr; a failed write of the answer is status 1.
int Handle(int argc, const char* const* argv, const Program& program);

}  // namespace command_line
