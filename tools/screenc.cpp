// Compiles screen pictures written as text into stored 4006-byte screen images.
//
// A picture file has three sections, each of 25 lines:
//   [chars]  80 characters per line (code page 437 glyphs in UTF-8), then a '|'
//            that marks the line's end, so editors cannot eat trailing blanks;
//   [fg]     80 hexadecimal digits per line, the foreground colours 0-F;
//   [bg]     80 digits 0-7 per line, the background colours.
// Lines starting with '#' are comments. Output: the images one after another.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

int Fail(const std::string& file, int line, const std::string& what) {
  std::cerr << file << ":" << line << ": " << what << "\n";
  return 1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int Compile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path);
  if (!in) return Fail(path, 0, "cannot open");
  std::vector<unsigned char> cells(4000, 0);
  std::string section;
  int row = 0, lineno = 0;
  bool seen[3] = {false, false, false};
  std::string line;
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() && section.empty()) continue;
    if (!line.empty() && line[0] == '#') continue;
    if (line == "[chars]" || line == "[fg]" || line == "[bg]") {
      if (!section.empty() && row != 25) return Fail(path, lineno, "section " + section + " needs 25 lines");
      section = line;
      seen[line == "[chars]" ? 0 : line == "[fg]" ? 1 : 2] = true;
      row = 0;
      continue;
    }
    if (section.empty()) return Fail(path, lineno, "text before the first section");
    if (row >= 25) {
      if (line.empty()) continue;
      return Fail(path, lineno, "more than 25 lines in " + section);
    }
    unsigned char* cell = &cells[static_cast<size_t>(row) * 160];
    if (section == "[chars]") {
      size_t pos = 0;
      for (int col = 0; col < 80; ++col) {
        if (pos >= line.size()) return Fail(path, lineno, "line shorter than 80 characters");
        char32_t c = cp437::NextUtf8(line, pos);
        int b = cp437::FromUnicode(c);
        if (b < 0) return Fail(path, lineno, "character without a code page 437 glyph at column " + std::to_string(col + 1));
        cell[col * 2] = static_cast<unsigned char>(b);
      }
      if (line.substr(pos) != "|") return Fail(path, lineno, "line must be 80 characters and a '|'");
    } else {
      if (line.size() != 80) return Fail(path, lineno, "colour line must be 80 digits");
      for (int col = 0; col < 80; ++col) {
        int v = HexValue(line[static_cast<size_t>(col)]);
        bool bg = section == "[bg]";
        if (v < 0 || (bg && v > 7)) return Fail(path, lineno, "bad colour digit at column " + std::to_string(col + 1));
        unsigned char& a = cell[col * 2 + 1];
        a = bg ? static_cast<unsigned char>((a & 0x0F) | (v << 4)) : static_cast<unsigned char>((a & 0xF0) | v);
      }
    }
    ++row;
  }
  if (row != 25 || !seen[0] || !seen[1] || !seen[2]) return Fail(path, lineno, "need [chars], [fg] and [bg] with 25 lines each");
  const unsigned char header[6] = {80, 0, 25, 0, 0xA0, 0x0F};
  out.insert(out.end(), header, header + 6);
  out.insert(out.end(), cells.begin(), cells.end());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: screenc OUT.bin PICTURE.scr...\n";
    return 2;
  }
  std::vector<unsigned char> out;
  for (int i = 2; i < argc; ++i)
    if (Compile(argv[i], out) != 0) return 1;
  std::ofstream o(argv[1], std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return o ? 0 : 1;
}
