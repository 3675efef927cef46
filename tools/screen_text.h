#pragma once
// Screen pictures written as text. A picture file has three sections, each of 25 lines:
//   [chars]  80 characters per line (code page 437 glyphs in UTF-8), then a '|'
//            that marks the line's end, so editors cannot eat trailing blanks;
//   [fg]     80 hexadecimal digits per line, the foreground colours 0-F;
//   [bg]     80 digits 0-7 per line, the background colours.
// Lines starting with '#' are comments; WritePicture puts them all before [chars].
#include <cstdint>
#include <string>
#include <vector>

namespace screen_text {

// Reads a picture file into 4000 cell bytes; on failure returns false and sets
// error to "file:line: what".
// comments, when given, gets each comment line's text after "#" and one blank.
bool ReadPicture(const std::string& path, std::vector<uint8_t>& cells, std::string& error,
                 std::vector<std::string>* comments = nullptr);

// The text of a picture from 4000 cell bytes. Byte 0x00 shares the blank's glyph and reads
// back as 0x20; the blink bit cannot be written (callers refuse it first).
std::string WritePicture(const std::vector<uint8_t>& cells, const std::vector<std::string>& comments);

}  // namespace screen_text
