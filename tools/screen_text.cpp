/*
 * Reads and writes the text form of a screen picture, whose 4000 cell bytes hold 80x25 pairs of
 * character byte then attribute byte. ReadPicture walks the file one line at a time, tracking the
 * current section and the row reached in it, and writes characters into even bytes and colour
 * digits into one nibble of the odd bytes. Because each colour section masks in only its own
 * nibble, the three sections may come in any order. WritePicture emits the same layout: comments,
 * [chars], [fg], [bg].
 */
#include "tools/screen_text.h"

#include <fstream>

#include "platform/cp437.h"

namespace screen_text {
namespace {

// Any character that is not a hexadecimal digit gives -1, which the caller reports as a bad colour
// digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ReadPicture(const std::string& path, std::vector<uint8_t>& cells, std::string& error,
                 std::vector<std::string>* comments) {
  int lineno = 0;
  auto fail = [&](const std::string& what) {
    error = path + ":" + std::to_string(lineno) + ": " + what;
    return false;
  };
  std::ifstream in(path);
  if (!in) return fail("cannot open");
  // Starting from zeros lets [fg] and [bg] each fill only their nibble; the blink bit stays clear
  // because backgrounds stop at 7.
  cells.assign(4000, 0);
  std::string section;
  int row = 0;
  bool seen[3] = {false, false, false};
  std::string line;
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped only before the first heading; inside a section a blank line is a
    // short row.
    if (line.empty() && section.empty()) continue;
    if (!line.empty() && line[0] == '#') {
      // "# hi" and "#hi" both give "hi", and "#" alone gives an empty line; comment lines never
      // count as rows.
      if (comments) comments->push_back(line.substr(line.size() > 1 && line[1] == ' ' ? 2 : 1));
      continue;
    }
    if (line == "[chars]" || line == "[fg]" || line == "[bg]") {
      // A heading checks that the section before it got exactly 25 rows.
      if (!section.empty() && row != 25) return fail("section " + section + " needs 25 lines");
      section = line;
      seen[line == "[chars]" ? 0 : line == "[fg]" ? 1 : 2] = true;
      row = 0;
      continue;
    }
    if (section.empty()) return fail("text before the first section");
    if (row >= 25) {
      if (line.empty()) continue;
      return fail("more than 25 lines in " + section);
    }
    // Each row takes 160 bytes (80 cells of two bytes), so row 2 starts at byte 320.
    uint8_t* cell = &cells[static_cast<size_t>(row) * 160];
    if (section == "[chars]") {
      size_t pos = 0;
      for (int col = 0; col < 80; ++col) {
        if (pos >= line.size()) return fail("line shorter than 80 characters");
        int b = cp437::FromUnicode(cp437::NextUtf8(line, pos));
        if (b < 0) return fail("character without a code page 437 glyph at column " + std::to_string(col + 1));
        cell[col * 2] = static_cast<uint8_t>(b);
      }
      // After 80 glyphs the rest of the line must be exactly "|".
      if (line.substr(pos) != "|") return fail("line must be 80 characters and a '|'");
    } else {
      if (line.size() != 80) return fail("colour line must be 80 digits");
      const bool bg = section == "[bg]";
      for (int col = 0; col < 80; ++col) {
        int v = HexValue(line[static_cast<size_t>(col)]);
        if (v < 0 || (bg && v > 7)) return fail("bad colour digit at column " + std::to_string(col + 1));
        uint8_t& a = cell[col * 2 + 1];
        // For example, fg digit E and then bg digit 1 give attribute 0x1E.
        a = bg ? static_cast<uint8_t>((a & 0x0F) | (v << 4)) : static_cast<uint8_t>((a & 0xF0) | v);
      }
    }
    ++row;
  }
  // The last section has no later heading, so its row count is checked here.
  if (row != 25 || !seen[0] || !seen[1] || !seen[2]) return fail("need [chars], [fg] and [bg] with 25 lines each");
  return true;
}

std::string WritePicture(const std::vector<uint8_t>& cells, const std::vector<std::string>& comments) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const std::string& c : comments) out += "# " + c + "\n";
  out += "[chars]\n";
  for (int row = 0; row < 25; ++row) {
    for (int col = 0; col < 80; ++col) cp437::AppendUtf8(out, cp437::ToUnicode(cells[(row * 80 + col) * 2]));
    out += "|\n";
  }
  // Shift 0 writes the low nibble; shift 4 masks with 7, so attribute 0x9E prints as E and 1.
  for (int shift : {0, 4}) {
    out += shift ? "[bg]\n" : "[fg]\n";
    for (int row = 0; row < 25; ++row) {
      for (int col = 0; col < 80; ++col) out += kHex[(cells[(row * 80 + col) * 2 + 1] >> shift) & (shift ? 7 : 15)];
      out += "\n";
    }
  }
  return out;
}

}  // namespace screen_text
