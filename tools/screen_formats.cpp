/*
 * Converts 80x25 text-mode pictures between the program's Picture and three file formats: raw
 * binary text, XBin and ANSI, each followed by an optional SAUCE record. A cell is two bytes, the
 * character and then its attribute, and the cells run row by row. The writers build a record with
 * ExportSauce from the picture's comment lines and append it with AppendSauce. The readers first
 * cut the record off with SplitSauce and refuse anything the program cannot show: another size,
 * blink or iCE colours, a changed palette or font, or colours beyond the 16 text colours. They
 * then take the comment lines back with CommentsOf. Every check reports failure by returning false
 * and putting a message in error; CheckComments makes sure comment lines survive the trip out to a
 * record and back.
 */
#include "tools/screen_formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>

#include "platform/cp437.h"
#include "platform/pc.h"
#include "platform/vga_render.h"

namespace screen_formats {
namespace {

// SAUCE record layout: field offsets within the 128 bytes.
constexpr std::size_t kTitle = 7, kAuthor = 42, kGroupAt = 62, kDate = 82, kFileSize = 90, kDataType = 94,
                      kFileType = 95, kTInfo1 = 96, kTInfo2 = 98, kTInfo3 = 100, kTInfo4 = 102, kComments = 104,
                      kFlags = 105, kTInfoS = 106;
// Widths of the fixed text fields: the title, the author and group names, and the font name in
// TInfoS.
constexpr std::size_t kTitleBytes = 35, kNameBytes = 20, kFontBytes = 22;
// Bit 0 of the SAUCE flags byte asks for iCE colours, which means bright backgrounds in place of
// blinking.
constexpr uint8_t kEof = 0x1A, kIceFlag = 0x01;

// XBin header: "XBIN", end-of-file byte, width, height, font height, flags.
constexpr std::size_t kXBinHeader = 11;
// Bits of the XBin flags byte, the last of the 11 header bytes; the writer sets only kXCompress.
constexpr uint8_t kXPalette = 1, kXFont = 2, kXCompress = 4, kXNonBlink = 8, kX512 = 16;
// WriteXBin stores this in the header's font-height byte, and ReadXBin requires it of an embedded
// font.
constexpr std::size_t kFontHeight = 16;

// ANSI colour n is PC colour kPcColour[n] and the other way round (red and blue swap).
constexpr std::array<int, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Light grey on black: the colours SGR 0 restores, and the starting guess for the commonest blank
// attribute in WriteAnsi.
constexpr uint8_t kDefaultAttribute = 0x07;

// Copies text into a fixed field and pads it to size; text longer than the field is cut off at
// size bytes.
void PutText(std::vector<uint8_t>& rec, std::size_t at, std::size_t size, const std::string& text, char pad) {
  for (std::size_t i = 0; i < size; ++i) rec[at + i] = static_cast<uint8_t>(i < text.size() ? text[i] : pad);
}
// Little-endian, as are all of SAUCE's and XBin's 16-bit fields.
void Put16(std::vector<uint8_t>& rec, std::size_t at, uint16_t v) {
  rec[at] = static_cast<uint8_t>(v & 0xFF);
  rec[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Trailing spaces and NULs are dropped, so a field padded either way reads back the same. Text
// that really ends in a blank also loses it, which CheckComments guards against.
std::string GetText(const uint8_t* p, std::size_t size) {
  std::string s(reinterpret_cast<const char*>(p), size);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Code page 437 bytes from UTF-8; characters without a glyph become '?'.
std::string ToCp437(const std::string& utf8) {
  std::string out;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const int b = cp437::FromUnicode(cp437::NextUtf8(utf8, pos));
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}
std::string ToUtf8(const std::string& bytes) {
  std::string out;
  for (char c : bytes) cp437::AppendUtf8(out, cp437::ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

// For example Size(132, 25) gives "132x25".
std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }
// Turns a zero-based cell index into one-based words: cell 85 gives "row 2, column 6".
std::string At(std::size_t cell) {
  return "row " + std::to_string(cell / kColumns + 1) + ", column " + std::to_string(cell % kColumns + 1);
}

// Comments from a record: the title, then the comment block, whose first line is the
// whole of a title that had to be cut; the way back from ExportSauce.
std::vector<std::string> CommentsOf(const std::optional<Sauce>& sauce) {
  std::vector<std::string> out;
  if (!sauce) return out;
  const std::vector<std::string>& block = sauce->comments;
  // Example: a 40-character first comment line was stored by ExportSauce as a 35-byte title and
  // again whole as block[0]. The first 35 bytes of block[0] match the title, so only the block is
  // returned and the line is not doubled.
  const bool cut = !block.empty() && block[0].size() > kTitleBytes &&
                   GetText(reinterpret_cast<const uint8_t*>(block[0].data()), kTitleBytes) == sauce->title;
  // A record with neither a title nor comments gives no lines at all, rather than one blank line.
  if (!cut && (!sauce->title.empty() || !block.empty())) out.push_back(ToUtf8(sauce->title));
  for (const std::string& c : block) out.push_back(ToUtf8(c));
  return out;
}

bool RefuseIce(const std::optional<Sauce>& sauce, std::string& error) {
  if (sauce && (sauce->flags & kIceFlag)) {
    error = "the SAUCE record asks for iCE colours (bright backgrounds); the program shows blinking attributes";
    return false;
  }
  return true;
}

bool RefuseBlink(const std::vector<uint8_t>& cells, std::string& error) {
  std::size_t count = 0, first = 0;
  for (std::size_t i = 0; i < cells.size() / 2; ++i)
    if (cells[i * 2 + 1] & 0x80) first = count++ ? first : i;
  if (!count) return true;
  error = std::to_string(count) + " cells set the blink bit (the first at " + At(first) +
          "); the program shows neither blinking text nor iCE colours";
  return false;
}

// Size fields of a record for a character picture; zero means "not given".
bool CheckSauceSize(const std::optional<Sauce>& sauce, DataType type, const char* what, std::string& error) {
  // A file without a record has nothing to contradict.
  if (!sauce) return true;
  if (sauce->data_type != static_cast<uint8_t>(type)) {
    error = "the SAUCE record says data type " + std::to_string(sauce->data_type) + ", not " + what;
    return false;
  }
  // TInfo1 and TInfo2 are width and height for character data. Example: 132 and 0 read as 132x25
  // and are refused.
  const int w = sauce->tinfo1, h = sauce->tinfo2;
  if ((w && w != kColumns) || (h && h != kRows)) {
    error =
        "the SAUCE record says the picture is " + Size(w ? w : kColumns, h ? h : kRows) + "; the program shows 80x25";
    return false;
  }
  return RefuseIce(sauce, error);
}

// One XBin row packed into runs: both bytes repeated, one character over many
// attributes, one attribute over many characters, or plain cells; up to 64 each.
void PackRow(const uint8_t* row, std::vector<uint8_t>& out) {
  // Counts the cells from i on that satisfy same, stopping at the row's end or at 64, because the
  // count is stored as n-1 in the low six bits of the run byte.
  auto run = [&](int i, auto same) {
    int n = 1;
    while (i + n < kColumns && n < 64 && same(i + n)) ++n;
    return n;
  };
  // Example: "HI" and then 78 spaces, all in attribute 0x07. At column 0 both and chr are 1 and
  // attr is 64, so it writes 0xBF 0x07 and 64 characters. The 16 spaces left make a both-run
  // written as 0xCF ' ' 0x07.
  int i = 0;
  while (i < kColumns) {
    const int both = run(i, [&](int j) { return row[j * 2] == row[i * 2] && row[j * 2 + 1] == row[i * 2 + 1]; });
    const int chr = run(i, [&](int j) { return row[j * 2] == row[i * 2]; });
    const int attr = run(i, [&](int j) { return row[j * 2 + 1] == row[i * 2 + 1]; });
    // The type in the two top bits matches Unpack: 0xC0 is one cell repeated, 0x80 one attribute,
    // 0x40 one character, and 0 plain cells.
    if (both >= 2) {
      out.insert(out.end(), {static_cast<uint8_t>(0xC0 | (both - 1)), row[i * 2], row[i * 2 + 1]});
      i += both;
    } else if (attr >= 3 && attr >= chr) {
      out.insert(out.end(), {static_cast<uint8_t>(0x80 | (attr - 1)), row[i * 2 + 1]});
      for (int j = i; j < i + attr; ++j) out.push_back(row[j * 2]);
      i += attr;
    } else if (chr >= 3) {
      out.insert(out.end(), {static_cast<uint8_t>(0x40 | (chr - 1)), row[i * 2]});
      for (int j = i; j < i + chr; ++j) out.push_back(row[j * 2 + 1]);
      i += chr;
    } else {
      // Plain cells go on while each differs from its left neighbour in both bytes, so a new run
      // of any kind can start where they stop.
      int n = 1;
      while (i + n < kColumns && n < 64 && row[(i + n) * 2] != row[(i + n - 1) * 2] &&
             row[(i + n) * 2 + 1] != row[(i + n - 1) * 2 + 1])
        ++n;
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), row + i * 2, row + (i + n) * 2);
      i += n;
    }
  }
}

bool Unpack(const uint8_t* p, const uint8_t* end, std::vector<uint8_t>& cells, std::string& error) {
  std::size_t n = 0;
  while (n < cells.size()) {
    if (p >= end) break;
    // The top two bits give the run type and the low six give the count minus one, so 1 to 64
    // cells.
    const int type = *p >> 6, count = (*p & 63) + 1;
    ++p;
    // Bytes that follow the run byte. Plain cells take two per cell, a repeated cell takes two in
    // all, and a repeated character or attribute takes one plus one per cell. Example: 0xC4 is
    // type 3 with count 5, needs 2 bytes and fills 5 cells.
    const std::size_t need = type == 0 ? 2u * count : type == 3 ? 2 : 1u + count;
    // Stops when the data runs short, or when a run would go past 2000 cells. Bytes after the last
    // cell are never looked at.
    if (static_cast<std::size_t>(end - p) < need || n + 2u * count > cells.size()) break;
    for (int k = 0; k < count; ++k, n += 2) {
      switch (type) {
        case 0: cells[n] = p[2 * k], cells[n + 1] = p[2 * k + 1]; break;
        case 1: cells[n] = p[0], cells[n + 1] = p[1 + k]; break;
        case 2: cells[n] = p[1 + k], cells[n + 1] = p[0]; break;
        default: cells[n] = p[0], cells[n + 1] = p[1]; break;
      }
    }
    p += need;
  }
  if (n == cells.size()) return true;
  error = "the packed cells end after " + std::to_string(n / 2) + " of 2000 cells";
  return false;
}

// ---- ANSI

// The SGR sequence from attribute `from` (-1: unknown) to `to`.
std::string Sgr(int from, int to) {
  // Builds the fewest SGR parameters that take the terminal from attribute from to to. A fall from
  // bright to normal foreground can only be done by reset (0), after which the state is light grey
  // on black. Bit 7 (blink) is not written, and WriteAnsi refuses it beforehand. Example: from
  // 0x0F to 0x17 resets, keeps the foreground grey and adds 44 for blue, giving ESC[0;44m.
  const int fg = to & 15, bg = (to >> 4) & 7;
  const bool reset = from < 0 || ((from & 8) && !(fg & 8));
  const int cf = reset ? kDefaultAttribute : from & 15, cb = reset ? 0 : (from >> 4) & 7;
  std::vector<int> p;
  if (reset) p.push_back(0);
  if ((fg & 8) && !(cf & 8)) p.push_back(1);
  // kPcColour maps both ways, so PC red (4) goes out as ANSI 31.
  if ((fg & 7) != (cf & 7)) p.push_back(30 + kPcColour[fg & 7]);
  if (bg != cb) p.push_back(40 + kPcColour[bg]);
  // An empty string when nothing changes, so WriteAnsi can call this before every character.
  if (p.empty()) return "";
  std::string s = "\x1b[";
  for (std::size_t i = 0; i < p.size(); ++i) s += (i ? ";" : "") + std::to_string(p[i]);
  return s + "m";
}

// Bytes an ANSI reader acts on instead of showing their glyph.
bool ControlByte(uint8_t b) {
  // WriteAnsi refuses these bytes as characters, because a reader would move the cursor or start a
  // sequence instead of drawing a glyph.
  return b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D || b == kEof || b == 0x1B;
}

// Plays an ANSI byte stream onto an 80x25 grid the way a DOS viewer would. It keeps the cursor,
// the current SGR colours and the lowest row written, and stops with an error at the first thing
// the program cannot show. The grid starts filled with blanks in light grey on black.
class AnsiReader {
 public:
  explicit AnsiReader(const std::vector<uint8_t>& data) : d_(data), cells_(kCellBytes) { Fill(0, kColumns * kRows); }

  bool Run(std::vector<uint8_t>& cells, std::string& error) {
    // i_ is a member, so Escape moves it past a whole sequence and the loop goes on from the byte
    // after it.
    for (i_ = 0; i_ < d_.size(); ++i_) {
      const uint8_t b = d_[i_];
      // The end-of-file byte ends the picture, whatever follows it.
      if (b == kEof) break;
      if (b == 0x1B) {
        if (!Escape(error)) return false;
      } else if (b == '\r') {
        col_ = 0;
      } else if (b == '\n') {
        // Editors end lines with CR LF; a lone LF starts the next line as well.
        row_ = std::min(row_ + 1, 9999), col_ = 0;
      } else if (b == 0x08) {
        col_ = std::max(0, col_ - 1);
      } else if (b == 0x09) {
        // Jumps to the next multiple of 8, clamped to the last column: column 5 goes to 8, and
        // column 78 goes to 79.
        col_ = std::min(kColumns - 1, (col_ / 8 + 1) * 8);
      } else if (b != 0x07) {
        if (!Put(b, error)) return false;
      }
    }
    // Only rows that got a character count, so a cursor moved below row 25 with nothing printed
    // there is no error.
    if (last_row_ >= kRows) {
      error = "the picture is " + Size(kColumns, last_row_ + 1) + "; the program shows 80x25";
      return false;
    }
    cells = cells_;
    return true;
  }

 private:
  int Attribute() const {
    // fg_ and bg_ hold ANSI numbers, turned here into PC colours. Example: bold red on blue (fg_
    // 1, bg_ 4) gives 4|8 = 12 and 1, so 0x1C.
    int fg = kPcColour[fg_] | (bold_ ? 8 : 0), bg = kPcColour[bg_];
    // Under reverse, a bright foreground becomes the background and loses its bright bit, since
    // there are no bright backgrounds.
    if (reverse_) std::swap(fg, bg), bg &= 7;
    return fg | bg << 4;
  }
  // Blanks cells from up to but not including to, clamped to the grid, in the current colours. A
  // clear after a background change therefore paints that background.
  void Fill(int from, int to) {
    for (int n = std::max(0, from); n < std::min(to, kColumns * kRows); ++n)
      cells_[n * 2] = ' ', cells_[n * 2 + 1] = static_cast<uint8_t>(Attribute());
  }

  bool Put(uint8_t b, std::string& error) {
    // Writing in the last column moves on to the next line at once, as DOS does.
    if (blink_) {
      error = "blinking text (SGR 5) at " + At(static_cast<std::size_t>(row_ * kColumns + col_)) +
              "; the program shows neither blinking text nor iCE colours";
      return false;
    }
    // Kept even past row 25, so Run can report the picture's real height.
    last_row_ = std::max(last_row_, row_);
    // Characters below the grid are not stored, but they still move the cursor.
    if (row_ < kRows) {
      cells_[(row_ * kColumns + col_) * 2] = b;
      cells_[(row_ * kColumns + col_) * 2 + 1] = static_cast<uint8_t>(Attribute());
    }
    if (++col_ == kColumns) col_ = 0, ++row_;
    return true;
  }

  bool Escape(std::string& error) {
    const std::size_t start = i_;
    // Only CSI sequences are understood; any other ESC ends the reading.
    if (i_ + 1 >= d_.size() || d_[i_ + 1] != '[') {
      error = "an ESC at byte " + std::to_string(start) + " starts no ESC[ sequence";
      return false;
    }
    i_ += 2;
    std::string params;
    while (i_ < d_.size() && (d_[i_] < 0x40 || d_[i_] > 0x7E)) params += static_cast<char>(d_[i_++]);
    if (i_ >= d_.size()) {
      error = "the file ends inside an ESC[ sequence";
      return false;
    }
    const char final = static_cast<char>(d_[i_]);
    // A leading '?' or '=' marks a private mode sequence and is skipped before the numbers.
    const bool priv = !params.empty() && (params[0] == '?' || params[0] == '=');
    std::vector<int> p;
    std::string num;
    // Going to k == size closes the last number. Characters other than digits and ';' are passed
    // over.
    for (std::size_t k = priv ? 1 : 0; k <= params.size(); ++k) {
      if (k == params.size() || params[k] == ';') {
        // a number past any screen size counts as 9999
        p.push_back(num.empty() ? -1 : num.size() > 4 ? 9999 : std::atoi(num.c_str()));
        num.clear();
      } else if (params[k] >= '0' && params[k] <= '9') {
        num += params[k];
      }
    }
    // The k-th parameter, or def when it is absent, empty or 0, as ANSI cursor moves expect.
    auto arg = [&](std::size_t k, int def) { return k < p.size() && p[k] > 0 ? p[k] : def; };
    const std::string seq = "ESC[" + params + final;
    if (priv) {
      if (final == 'h' && arg(0, 0) == 33) {
        error = seq + " turns on iCE colours (bright backgrounds); the program shows blinking attributes";
        return false;
      }
      return true;  // line wrap, cursor visibility and the like change nothing in the picture
    }
    switch (final) {
      case 'm': return Sgr(p, seq, error);
      case 'C': col_ = std::min(kColumns - 1, col_ + arg(0, 1)); return true;
      case 'D': col_ = std::max(0, col_ - arg(0, 1)); return true;
      case 'A': row_ = std::max(0, row_ - arg(0, 1)); return true;
      case 'B': row_ = std::min(row_ + arg(0, 1), 9999); return true;
      case 'H':
      // The column is clamped but the row is not, so a jump below row 25 is caught only once
      // something is printed there.
      case 'f': row_ = arg(0, 1) - 1, col_ = std::min(kColumns - 1, arg(1, 1) - 1); return true;
      // Only one position is saved, and each s overwrites it.
      case 's': saved_ = {row_, col_}; return true;
      case 'u': row_ = saved_.first, col_ = saved_.second; return true;
      case 'J': {
        const int here = row_ * kColumns + col_, mode = p.empty() || p[0] < 0 ? 0 : p[0];
        if (mode == 0) Fill(here, kColumns * kRows);
        if (mode == 1) Fill(0, here + 1);
        // ESC[2J clears with the current colours and, as DOS does, homes the cursor.
        if (mode == 2) Fill(0, kColumns * kRows), row_ = col_ = 0;
        return true;
      }
      case 'K': {
        // Mode 0 clears from the cursor to the end of the line, mode 1 from the start through the
        // cursor, and mode 2 the whole line. A cursor below the grid clears nothing.
        const int line = row_ * kColumns, mode = p.empty() || p[0] < 0 ? 0 : p[0];
        if (row_ < kRows) Fill(mode == 0 ? line + col_ : line, mode == 1 ? line + col_ + 1 : line + kColumns);
        return true;
      }
      case 'h':
      // Non-private set and reset modes do not change the picture.
      case 'l': return true;
      default: error = "unsupported sequence " + seq + " at byte " + std::to_string(start); return false;
    }
  }

  bool Sgr(const std::vector<int>& p, const std::string& seq, std::string& error) {
    for (int v : p) {
      // 0 and an empty parameter (-1) both reset every attribute.
      if (v <= 0) {
        fg_ = 7, bg_ = 0, bold_ = blink_ = reverse_ = false;
      } else if (v == 1) {
        bold_ = true;
      } else if (v == 2 || v == 22) {
        bold_ = false;
      } else if (v == 5 || v == 6) {
        blink_ = true;
      } else if (v == 25) {
        blink_ = false;
      } else if (v == 7) {
        reverse_ = true;
      } else if (v == 27) {
        reverse_ = false;
      } else if (v >= 30 && v <= 37) {
        fg_ = v - 30;
      } else if (v == 39) {
        fg_ = 7;
      } else if (v >= 40 && v <= 47) {
        bg_ = v - 40;
      } else if (v == 49) {
        bg_ = 0;
      } else if (v >= 90 && v <= 97) {
        // Bright foregrounds 90 to 97 are the same as bold with 30 to 37.
        fg_ = v - 90, bold_ = true;
      } else if (v == 38 || v == 48 || (v >= 100 && v <= 107)) {
        error = seq + " asks for a colour beyond the 16 text colours (or a bright background)";
        return false;
      }
    }
    return true;
  }

  // A reference to the caller's bytes, so the reader must not outlive them; ReadAnsi uses a
  // temporary at once.
  const std::vector<uint8_t>& d_;
  std::vector<uint8_t> cells_;
  std::size_t i_ = 0;
  // last_row_ is -1 until the first character is written.
  int row_ = 0, col_ = 0, last_row_ = -1;
  int fg_ = 7, bg_ = 0;
  bool bold_ = false, blink_ = false, reverse_ = false;
  std::pair<int, int> saved_{0, 0};
};

}  // namespace

std::vector<uint8_t> AppendSauce(std::vector<uint8_t> data, Sauce sauce) {
  // The size counts the picture bytes only, not the end-of-file byte or the record.
  sauce.file_size = static_cast<uint32_t>(data.size());
  data.push_back(kEof);
  // The comment block, "COMNT" and then each line padded to kCommentBytes, goes between the
  // end-of-file byte and the record, and its line count goes in the record.
  if (!sauce.comments.empty()) {
    data.insert(data.end(), {'C', 'O', 'M', 'N', 'T'});
    for (const std::string& c : sauce.comments) {
      std::vector<uint8_t> line(kCommentBytes);
      PutText(line, 0, kCommentBytes, c, ' ');
      data.insert(data.end(), line.begin(), line.end());
    }
  }
  std::vector<uint8_t> rec(kSauceBytes, 0);
  PutText(rec, 0, 7, "SAUCE00", ' ');
  PutText(rec, kTitle, kTitleBytes, sauce.title, ' ');
  PutText(rec, kAuthor, kNameBytes, sauce.author, ' ');
  PutText(rec, kGroupAt, kNameBytes, sauce.group, ' ');
  PutText(rec, kDate, 8, sauce.date, ' ');
  for (int k = 0; k < 4; ++k) rec[kFileSize + k] = static_cast<uint8_t>(sauce.file_size >> (8 * k));
  rec[kDataType] = sauce.data_type;
  rec[kFileType] = sauce.file_type;
  Put16(rec, kTInfo1, sauce.tinfo1);
  Put16(rec, kTInfo2, sauce.tinfo2);
  Put16(rec, kTInfo3, sauce.tinfo3);
  Put16(rec, kTInfo4, sauce.tinfo4);
  rec[kComments] = static_cast<uint8_t>(sauce.comments.size());
  rec[kFlags] = sauce.flags;
  // The font name is padded with NULs, unlike the other text fields.
  PutText(rec, kTInfoS, kFontBytes, sauce.font, '\0');
  data.insert(data.end(), rec.begin(), rec.end());
  return data;
}

void SplitSauce(const std::vector<uint8_t>& file, std::vector<uint8_t>& data, std::optional<Sauce>& sauce) {
  sauce.reset();
  data = file;
  // A file without a record at its very end is returned whole, with sauce left empty.
  if (file.size() < kSauceBytes || std::memcmp(&file[file.size() - kSauceBytes], "SAUCE", 5) != 0) return;
  const uint8_t* r = &file[file.size() - kSauceBytes];
  Sauce s;
  s.title = GetText(r + kTitle, kTitleBytes);
  s.author = GetText(r + kAuthor, kNameBytes);
  s.group = GetText(r + kGroupAt, kNameBytes);
  s.date = GetText(r + kDate, 8);
  s.file_size = static_cast<uint32_t>(r[kFileSize] | r[kFileSize + 1] << 8 | r[kFileSize + 2] << 16) |
                static_cast<uint32_t>(r[kFileSize + 3]) << 24;
  s.data_type = r[kDataType];
  s.file_type = r[kFileType];
  s.tinfo1 = Get16(r + kTInfo1);
  s.tinfo2 = Get16(r + kTInfo2);
  s.tinfo3 = Get16(r + kTInfo3);
  s.tinfo4 = Get16(r + kTInfo4);
  s.flags = r[kFlags];
  s.font = GetText(r + kTInfoS, kFontBytes);
  std::size_t end = file.size() - kSauceBytes;
  const std::size_t block = 5 + kCommentBytes * r[kComments];
  // The block is taken only when "COMNT" sits where the record's line count puts it; otherwise
  // those bytes stay in the data.
  if (r[kComments] && end >= block && std::memcmp(&file[end - block], "COMNT", 5) == 0) {
    for (std::size_t k = 0; k < r[kComments]; ++k)
      s.comments.push_back(GetText(&file[end - block + 5 + k * kCommentBytes], kCommentBytes));
    end -= block;
  }
  data.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(end));
  // The end-of-file byte before the record, unless the record counts it as data.
  if (!data.empty() && data.back() == kEof && s.file_size != data.size()) data.pop_back();
  sauce = s;
}

Sauce ExportSauce(const Picture& picture, DataType type, const std::string& date) {
  Sauce s;
  // The title is the first comment line cut to 35 bytes; CommentsOf undoes this.
  if (!picture.comments.empty()) s.title = ToCp437(picture.comments[0]).substr(0, kTitleBytes);
  s.group = kGroup;
  s.date = date;
  s.data_type = static_cast<uint8_t>(type);
  if (type == DataType::kCharacter) s.file_type = 1;  // ANSi
  if (type == DataType::kBinaryText) {
    // For binary text the file type byte holds the width divided by two, which ReadBin checks.
    s.file_type = kColumns / 2;  // the width, in pairs of columns
  } else {
    s.tinfo1 = kColumns, s.tinfo2 = kRows;
  }
  s.font = kFontName;
  for (std::size_t i = 0; i < picture.comments.size(); ++i) {
    std::string line = ToCp437(picture.comments[i]);
    // The first line goes in the block only when the title could not hold all of it.
    if (i > 0 || line.size() > kTitleBytes) s.comments.push_back(std::move(line));
  }
  return s;
}

bool CheckComments(const std::vector<std::string>& comments, std::string& error) {
  for (std::size_t i = 0; i < comments.size(); ++i) {
    const std::string what = "comment line " + std::to_string(i + 1);
    const std::string bytes = ToCp437(comments[i]);
    if (bytes.size() > kCommentBytes) {
      error = what + " has " + std::to_string(bytes.size()) + " characters; a SAUCE comment line holds " +
              std::to_string(kCommentBytes) + ": break it in two";
      return false;
    }
    const std::vector<uint8_t> padded(bytes.begin(), bytes.end());
    // Checks that converting to code page 437 and trimming gives back the same text. Trailing
    // blanks and characters that became '?' fail here.
    if (ToUtf8(GetText(padded.data(), padded.size())) != comments[i]) {
      error = what + " would not come back the same: it ends in a blank or has a character code page 437 lacks";
      return false;
    }
  }
  // Builds the record that WriteBin would, to count block lines and test the way back; the date
  // does not matter here.
  const Sauce s = ExportSauce({{}, comments}, DataType::kBinaryText, "");
  if (s.comments.size() > kMaxCommentLines) {
    error = "a SAUCE record holds " + std::to_string(kMaxCommentLines) + " comment lines beside its title, not " +
            std::to_string(s.comments.size());
    return false;
  }
  // This catches a lone blank title, which comes back as no lines, and a title of exactly 35 bytes
  // whose second line starts with it, which CommentsOf would take for a cut title.
  if (CommentsOf(s) != comments) {
    error = "the comments would not come back the same from a SAUCE record (a blank title alone, or a title of " +
            std::to_string(kTitleBytes) + " characters that begins the next line)";
    return false;
  }
  return true;
}

std::vector<uint8_t> WriteBin(const Picture& picture, const std::string& date) {
  return AppendSauce(picture.cells, ExportSauce(picture, DataType::kBinaryText, date));
}

std::vector<uint8_t> WriteXBin(const Picture& picture, const std::string& date) {
  // Width and height are 16-bit little-endian, high bytes 0, and each row is packed with PackRow.
  std::vector<uint8_t> out = {'X', 'B', 'I', 'N', kEof, kColumns, 0, kRows, 0, kFontHeight, kXCompress};
  for (int row = 0; row < kRows; ++row) PackRow(&picture.cells[static_cast<std::size_t>(row) * kColumns * 2], out);
  return AppendSauce(std::move(out), ExportSauce(picture, DataType::kXBin, date));
}

bool WriteAnsi(const Picture& picture, const std::string& date, std::vector<uint8_t>& out, std::string& error) {
  const std::vector<uint8_t>& c = picture.cells;
  // Checks every cell's character before writing anything, so out is set only on success.
  for (std::size_t n = 0; n < kCellBytes / 2; ++n)
    if (ControlByte(c[n * 2])) {
      error = "the character 0x" + std::string{"0123456789ABCDEF"[c[n * 2] >> 4], "0123456789ABCDEF"[c[n * 2] & 15]} +
              " at " + At(n) + " is a control code in an ANSI file; use .bin or .xb";
      return false;
    }
  if (!RefuseBlink(c, error)) return false;
  // Blanks in the commonest black-background attribute are cleared once and then skipped.
  std::map<int, int> count;
  for (std::size_t n = 0; n < kCellBytes / 2; ++n)
    if (c[n * 2] == ' ' && c[n * 2 + 1] < 0x10) ++count[c[n * 2 + 1]];
  int fill = kDefaultAttribute;
  // The map runs in ascending attribute order and only a strictly larger count wins, so ties keep
  // 0x07 or the lowest attribute. count[fill] adds 0x07 with count 0 if absent.
  for (const auto& [attr, k] : count)
    if (k > count[fill]) fill = attr;
  // The picture starts as a clear screen in fill, so blank cells in fill never need to be written.
  std::string s = Sgr(-1, fill) + "\x1b[2J";
  int cur = fill;
  auto blank = [&](int row, int col) {
    const std::size_t n = static_cast<std::size_t>(row * kColumns + col) * 2;
    return c[n] == ' ' && c[n + 1] == fill;
  };
  auto put = [&](int row, int col) {
    const std::size_t n = static_cast<std::size_t>(row * kColumns + col) * 2;
    s += Sgr(cur, c[n + 1]);
    cur = c[n + 1];
    s += static_cast<char>(c[n]);
  };
  // Fully blank rows at the end add nothing, since the loop ends with their line ends still owed.
  int owed = 0;  // line ends still to write before the next row with something on it
  bool wrapped = false;
  for (int row = 0; row < kRows; ++row) {
    int last = kColumns - 1;
    while (last >= 0 && blank(row, last)) --last;
    // A blank row just after a full line is written anyway, so that its first cell takes the
    // wrapped cursor's place.
    if (last < 0 && !wrapped) {
      ++owed;
      continue;
    }
    for (; owed > 0; --owed) s += "\r\n";
    int col = 0;
    // After a full line a DOS viewer is already on the next one while a terminal
    // waits to wrap: a written character means the same to both, a cursor move not.
    if (wrapped) put(row, col++);
    while (col <= last) {
      if (!blank(row, col)) {
        put(row, col++);
        continue;
      }
      int n = 1;
      while (blank(row, col + n)) ++n;
      // Spaces written in another attribute would paint its background, so they are used only
      // while cur is fill and the gap is under 4 cells. Example: a gap of 3 gives three spaces,
      // and a gap of 5 gives ESC[5C.
      if (cur == fill && n < 4)
        s.append(static_cast<std::size_t>(n), ' ');
      else
        s += n == 1 ? "\x1b[C" : "\x1b[" + std::to_string(n) + "C";
      col += n;
    }
    // A row that reaches column 80 leaves the cursor on the next line with no CR LF written.
    wrapped = last == kColumns - 1;
    owed = wrapped ? 0 : 1;
  }
  // Restores the terminal's colours after the picture.
  s += "\x1b[0m";
  out = AppendSauce(std::vector<uint8_t>(s.begin(), s.end()), ExportSauce(picture, DataType::kCharacter, date));
  return true;
}

bool ReadBin(const std::vector<uint8_t>& file, Picture& picture, std::string& error) {
  std::vector<uint8_t> data;
  std::optional<Sauce> sauce;
  SplitSauce(file, data, sauce);
  if (sauce) {
    if (sauce->data_type != static_cast<uint8_t>(DataType::kBinaryText)) {
      error = "the SAUCE record says data type " + std::to_string(sauce->data_type) + ", not binary text (5)";
      return false;
    }
    // Binary text keeps its width, in pairs of columns, in the file type byte.
    if (sauce->file_type * 2 != kColumns) {
      error = "the SAUCE record says the picture is " + std::to_string(sauce->file_type * 2) +
              " columns wide; the program shows 80x25";
      return false;
    }
    if (!RefuseIce(sauce, error)) return false;
  }
  const std::size_t row_bytes = kColumns * 2;
  // Example: 4001 bytes is no whole number of rows, and 3840 bytes is refused as 80x24.
  if (data.size() % row_bytes) {
    error = std::to_string(data.size()) + " bytes of cells are no whole number of 80-column rows";
    return false;
  }
  if (data.size() != kCellBytes) {
    error = "the picture is " + Size(kColumns, static_cast<int>(data.size() / row_bytes)) + "; the program shows 80x25";
    return false;
  }
  if (!RefuseBlink(data, error)) return false;
  picture.cells = data;
  picture.comments = CommentsOf(sauce);
  return true;
}

bool ReadXBin(const std::vector<uint8_t>& file, Picture& picture, std::string& error) {
  std::vector<uint8_t> data;
  std::optional<Sauce> sauce;
  SplitSauce(file, data, sauce);
  // The record, if any, is cut off first, so the header is looked for at the start of the
  // remaining data.
  if (data.size() < kXBinHeader || std::memcmp(data.data(), "XBIN\x1A", 5) != 0) {
    error = "no XBin header (XBIN and an end-of-file byte)";
    return false;
  }
  if (!CheckSauceSize(sauce, DataType::kXBin, "XBin (6)", error)) return false;
  const int w = Get16(&data[5]), h = Get16(&data[7]), font_height = data[9], flags = data[10];
  if (w != kColumns || h != kRows) {
    error = "the picture is " + Size(w, h) + "; the program shows 80x25";
    return false;
  }
  if (flags & kXNonBlink) {
    error = "the XBin asks for iCE colours (bright backgrounds); the program shows blinking attributes";
    return false;
  }
  if (flags & kX512) {
    error = "the XBin brings a 512-character font; the program shows the 256 VGA characters";
    return false;
  }
  std::size_t at = kXBinHeader;
  // The palette is 48 bytes of 6-bit RGB. Each entry must equal the standard VGA entry that
  // pc::kAttributePalette gives for attribute colour i, and the top two bits of each byte are
  // ignored.
  if (flags & kXPalette) {
    if (data.size() < at + 48) {
      error = "the XBin's palette is cut short";
      return false;
    }
    const uint8_t* standard = pc::StandardPalette();
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 3; ++k)
        if ((data[at + i * 3 + k] & 63) != standard[pc::kAttributePalette[i] * 3 + k]) {
          error = "the XBin's palette changes colour " + std::to_string(i) +
                  "; the program shows the standard VGA colours (save without a palette)";
          return false;
        }
    at += 48;
  }
  if (flags & kXFont) {
    if (font_height != kFontHeight) {
      error =
          "the XBin's font is " + std::to_string(font_height) + " pixels high; the program shows the 16-pixel VGA font";
      return false;
    }
    // 256 glyphs at kFontHeight bytes each, compared byte for byte with vga::Glyph.
    if (data.size() < at + 256 * kFontHeight) {
      error = "the XBin's font is cut short";
      return false;
    }
    for (int ch = 0; ch < 256; ++ch)
      if (std::memcmp(&data[at + ch * kFontHeight], vga::Glyph(static_cast<uint8_t>(ch)), kFontHeight) != 0) {
        error = "the XBin's font draws character " + std::to_string(ch) +
                " differently; the program shows the VGA font (save without a font)";
        return false;
      }
    at += 256 * kFontHeight;
  }
  // The cells start after the header and after whichever of palette and font are present.
  std::vector<uint8_t> cells(kCellBytes);
  if (flags & kXCompress) {
    if (!Unpack(data.data() + at, data.data() + data.size(), cells, error)) return false;
  } else {
    if (data.size() < at + kCellBytes) {
      error = "the XBin holds " + std::to_string((data.size() - at) / 2) + " of 2000 cells";
      return false;
    }
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(at),
              data.begin() + static_cast<std::ptrdiff_t>(at + kCellBytes), cells.begin());
  }
  if (!RefuseBlink(cells, error)) return false;
  picture.cells = cells;
  picture.comments = CommentsOf(sauce);
  return true;
}

bool ReadAnsi(const std::vector<uint8_t>& file, Picture& picture, std::string& error) {
  std::vector<uint8_t> data;
  std::optional<Sauce> sauce;
  SplitSauce(file, data, sauce);
  if (!CheckSauceSize(sauce, DataType::kCharacter, "character (1)", error)) return false;
  std::vector<uint8_t> cells;
  // The reader checks the whole picture against 80x25 itself, so only the record is checked here.
  if (!AnsiReader(data).Run(cells, error)) return false;
  picture.cells = cells;
  picture.comments = CommentsOf(sauce);
  return true;
}

}  // namespace screen_formats
