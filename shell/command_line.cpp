/*
 * Answers --help and --version for the two programs and rejects any other argument. The stream
 * form of Handle builds every answer: help joins the program's name and summary, the shared key
 * list, a paragraph of the forms' file names wrapped at 79 columns, and exit statuses that mix
 * shared lines with the program's own. The stdio form writes the answer to a string first, so that
 * a failed write to stdout turns into status 1 instead of passing for success.
 */
#include "shell/command_line.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "forms/forms.h"

namespace command_line {
namespace {

// Kept to 79 columns, as a terminal shows it.
constexpr const char* kKeys =
    "Keys:\n"
    "  menus        Up, Down, Enter; Escape leaves; on the main menu F1-F10 pick\n"
    "               one of the ten tunes\n"
    "  check boxes  Up, Down, Space ticks, Enter goes on\n"
    "  fields       type; Tab or Enter next, Shift-Tab previous, Page Up or\n"
    "               Page Down finish, Escape finishes and drops the field's changes\n"
    "  save prompt  Y, N, or Enter for yes\n"
    "  Ctrl-C       at a prompt that waits for a key ends the program\n";

// The positions' files in catalogue order, the words wrapped at 79 columns.
std::string FormsParagraph() {
  // The sentence's fixed opening; file names and the closing words are appended as separate words
  // for the wrap below.
  std::vector<std::string> words = {"Forms", "are", "saved", "in", "the", "current", "directory", "as"};
  for (int i = 0; i < forms::kPositionCount; ++i) {
    // All names but the last two get a comma and "or" goes between the last two: six names A to F
    // read "A, B, C, D, E or F".
    const bool last = i == forms::kPositionCount - 1, before_last = i == forms::kPositionCount - 2;
    words.push_back(forms::kPositions[i].file_name + std::string(last || before_last ? "" : ","));
    if (before_last) words.push_back("or");
  }
  for (const char* word : {"(ANSI", "art", "of", "the", "filled-in", "form)."}) words.push_back(word);
  std::string text, line;
  for (const std::string& word : words) {
    // A line breaks when a space and the next word would pass 79 columns; a word longer than that
    // still gets a line to itself.
    if (!line.empty() && line.size() + 1 + word.size() > 79) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last, unfinished line gets its newline here.
  return text + line + "\n";
}

constexpr const char* kOrderlyStatus = "  0    left through the main menu, or --help or --version answered\n";
constexpr const char* kCommonStatuses =
    "  2    an unknown argument\n"
    "  3, 4, 5, 101\n"
    "       a form could not be saved (\"Runtime error NNN at ...\": path not\n"
    "       found, too many open files, access denied, disk write error)\n";

}  // namespace

// Both summaries' text says "six positions".
static_assert(forms::kPositionCount == 6, "the two summaries say six positions");

const Program kTerminalProgram = {
    "quarvel-apply",
    "The Quarvel application generator in this terminal: read about the group,\n"
    "choose one of six positions, fill in its form and save it as ANSI art.\n"
    "It needs a terminal of at least 80x25 on standard input and output.\n\n"
    "Online, for one caller, saving into a folder of the session in an inbox:\n"
    "  --door DROPFILE   as a BBS door (DOOR32.SYS or DOOR.SYS)\n"
    "  --telnet          a telnet caller on standard input (a socket unit, inetd)\n"
    "  --inbox DIR       where sessions save (default: here); alone, the terminal\n"
    "                    program saving there, as for an SSH account\n"
    "  --db FILE         also store the forms in the inbox's database\n"
    "  --idle MINUTES    end a door or telnet session without keys (default 5)\n"
    "  (status 2: a drop file that cannot be served; 124: time or idle limit)",
    "  1    standard input and output are not a terminal\n",
    "  129  the terminal went away; 143 after kill -TERM\n"
    "  255  Ctrl-C at a prompt that waits for a key, or Ctrl-Break (kill -INT)\n",
    "",
};

const Program kWindowProgram = {
    "quarvel-vga",
    "The Quarvel application generator in a window that looks like a VGA monitor:\n"
    "read about the group, choose one of six positions, fill in its form and save\n"
    "it as ANSI art. Alt+Enter switches to full screen.",
    "  1    no window could be opened\n",
    "  129  the window was closed; 143 after kill -TERM\n"
    "  255  Ctrl-C at a prompt that waits for a key, or Ctrl+Pause (Ctrl-Break)\n",
    "Its VGA 8x16 font is default8x16 from Debian's console-data, under the\n"
    "GNU General Public License, version 2.\n",
};

const char* Version() { return QUARVEL_VERSION; }

int Handle(int argc, const char* const* argv, const Program& program, std::ostream& out, std::ostream& err) {
  // No arguments at all: the program runs.
  if (argc <= 1) return kRun;
  const std::string_view arg = argv[1];
  // Help and version answer only when given alone.
  if (argc == 2 && arg == "--help") {
    out << "Usage: " << program.name << " [--help | --version]\n\n"
        << program.summary << "\n\n"
        << kKeys << "\n"
        << FormsParagraph() << "\n"
        << "Exit status:\n"
        << kOrderlyStatus << program.no_start << kCommonStatuses << program.statuses << "\n"
        << "More in " << program.name << "(6).\n";
    return 0;
  }
  if (argc == 2 && arg == "--version") {
    out << program.name << " " << Version() << "\n" << program.notes;
    return 0;
  }
  // Only one of the two, alone: the first argument that does not fit is named.
  const bool known = arg == "--help" || arg == "--version";
  // With a known word followed by more, the second argument is named "unexpected": "--help x"
  // names 'x'; otherwise the first is "unknown", as '-h' is.
  err << program.name << ": " << (known ? "unexpected" : "unknown") << " argument '" << (known ? argv[2] : argv[1])
      << "'; usage: " << program.name << " [--help | --version]\n";
  return kUsageStatus;
}

int Handle(int argc, const char* const* argv, const Program& program) {
  std::ostringstream out;
  const int status = Handle(argc, argv, program, out, std::cerr);
  // An empty out means a usage error, already on stderr, so its status passes straight through.
  if (status == kRun || out.str().empty()) return status;
  const std::string text = out.str();
  // A help text lost to a full disk or a closed pipe must not pass for success.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program.name);
    return 1;
  }
  return status;
}

}  // namespace command_line
