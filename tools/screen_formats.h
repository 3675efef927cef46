#pragma once
// The files ANSI art editors read and write, for one 80x25 picture:
//   .bin  raw cell bytes (character, attribute), row by row;
//   .xb   XBin: a header, an optional palette and font, then the cells, run-length packed;
//   .ans  code page 437 text with SGR colours and cursor moves, for an 80-column screen.
// Each may end in a SAUCE record (title, author, group, date, size, font), which is
// written on export and read and checked on import.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace screen_formats {

inline constexpr int kColumns = 80, kRows = 25;
inline constexpr std::size_t kCellBytes = kColumns * kRows * 2;
inline constexpr std::size_t kSauceBytes = 128, kCommentBytes = 64, kMaxCommentLines = 255;
inline constexpr char kGroup[] = "quarvel art division";
inline constexpr char kFontName[] = "IBM VGA";

// SAUCE data types of the three formats.
enum class DataType : uint8_t { kCharacter = 1, kBinaryText = 5, kXBin = 6 };

// One SAUCE record. Text fields hold code page 437 bytes without their padding.
struct Sauce {
  std::string title, author, group, date;  // date as CCYYMMDD
  uint32_t file_size = 0;
  uint8_t data_type = 0, file_type = 0;
  uint16_t tinfo1 = 0, tinfo2 = 0, tinfo3 = 0, tinfo4 = 0;
  uint8_t flags = 0;  // bit 0: iCE colours (no blinking; bright backgrounds)
  std::string font;
  std::vector<std::string> comments;  // up to 255 lines of 64 bytes
  bool operator==(const Sauce&) const = default;
};

// The data followed by the end-of-file byte, the comment block and the record;
// file_size is set from the data.
std::vector<uint8_t> AppendSauce(std::vector<uint8_t> data, Sauce sauce);
// Splits a file into its data (without the end-of-file byte) and its record, if any.
void SplitSauce(const std::vector<uint8_t>& file, std::vector<uint8_t>& data, std::optional<Sauce>& sauce);

// A picture: 4000 cell bytes and its comment lines (UTF-8, as in the text form).
struct Picture {
  std::vector<uint8_t> cells;
  std::vector<std::string> comments;
};

// The record each format is exported with: the first comment as title, the group,
// the given date, 80x25, the VGA font, no iCE colours; the other comments in the
// comment block, after the whole first one when the title had to cut it. The readers
// give back the comments, so those that pass CheckComments come back exactly;
// callers check them first.
Sauce ExportSauce(const Picture& picture, DataType type, const std::string& date);
// False, with the reason in error, when the comments would not come back the same: a
// line over 64 characters, more lines than the record holds, a line ending in a blank
// (the record's padding) or with a character code page 437 lacks.
bool CheckComments(const std::vector<std::string>& comments, std::string& error);

std::vector<uint8_t> WriteBin(const Picture& picture, const std::string& date);
std::vector<uint8_t> WriteXBin(const Picture& picture, const std::string& date);
// False, with the cell named in error, when a character is one an ANSI reader acts on.
bool WriteAnsi(const Picture& picture, const std::string& date, std::vector<uint8_t>& out, std::string& error);

// Each reader refuses, with the reason in error, a picture that is not 80x25, uses
// iCE colours or blinking, or (XBin) brings a palette or font other than the VGA's.
bool ReadBin(const std::vector<uint8_t>& file, Picture& picture, std::string& error);
bool ReadXBin(const std::vector<uint8_t>& file, Picture& picture, std::string& error);
bool ReadAnsi(const std::vector<uint8_t>& file, Picture& picture, std::string& error);

}  // namespace screen_formats
