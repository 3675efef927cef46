#pragma once
// Screen pictures written as text. A picture file has three sections, each of 25 lines:
//   [chars]  80 characters per line (code page 437 glyphs in UTF-8), then a '|'
//            that marks the line's end, so editors cannot eat trailing blanks;
//   [fg]     80 hexadecimal digits per line, the foreground colours 0-F;
//   [bg]     80 digits 0-7 per line, the background colours.
// Lines starting with '#' are comments.
#include <cstdint>
#include <string>
#include <vector>

namespace screen_text {

// Reads a picture file into 4000 cell bytes; on failure returns false and sets
// error to "file:line: what".
bool ReadPicture(const std::string& path, std::vector<uint8_t>& cells, std::string& error);

}  // namespace screen_text
