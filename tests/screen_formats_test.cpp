// Screens in and out of the editors' files: every stored picture survives each
// format, the ANSI export shows the same picture in a terminal emulator, SAUCE
// records read back, and what the readers refuse.
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc.h"
#include "platform/vga_render.h"
#include "tools/screen_checks.h"
#include "tools/screen_formats.h"
#include "tools/screen_text.h"

namespace {

using screen_formats::Picture;
using screen_formats::Sauce;

// A fixed date is given to every writer, so the outputs and the SAUCE date compare equal from run
// to run.
const std::string kDate = "19960704";

// Path of a slot's stored picture text in the source tree, named by the slot's name.
std::string StoredPath(int n) {
  return std::string(QUARVEL_SOURCE_DIR) + "/assets/screens/" + screen_checks::SlotName(n) + ".scr";
}
// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// A failed read is reported as a non-fatal failure with its error text, and the test goes on with
// whatever p then holds.
Picture Stored(int n) {
  Picture p;
  std::string error;
  EXPECT_TRUE(screen_text::ReadPicture(StoredPath(n), p.cells, error, &p.comments)) << error;
  return p;
}
// Wraps WriteAnsi, whose result comes through an out-parameter, so it can stand beside WriteBin
// and WriteXBin in the format tables.
std::vector<uint8_t> Ansi(const Picture& p) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(screen_formats::WriteAnsi(p, kDate, out, error)) << error;
  return out;
}

// The stored text must already be exactly what WritePicture makes of it; that lets every format's
// read-back be compared with the file text itself, comments included.
TEST(ScreenFormats, EveryStoredScreenComesBackIdenticalFromEachFormat) {
  for (int n = 1; n <= screen_checks::kImages; ++n) {
    const std::string text = Slurp(StoredPath(n));
    const Picture p = Stored(n);
    ASSERT_EQ(screen_text::WritePicture(p.cells, p.comments), text)
        << "image " << n << ": keep the stored text as screen-convert writes it (comments first)";
    struct Format {
      const char* name;
      std::vector<uint8_t> bytes;
      bool (*read)(const std::vector<uint8_t>&, Picture&, std::string&);
    };
    const Format formats[] = {{"bin", screen_formats::WriteBin(p, kDate), screen_formats::ReadBin},
                              {"xb", screen_formats::WriteXBin(p, kDate), screen_formats::ReadXBin},
                              {"ans", Ansi(p), screen_formats::ReadAnsi}};
    for (const Format& f : formats) {
      Picture back;
      std::string error;
      ASSERT_TRUE(f.read(f.bytes, back, error)) << "image " << n << " ." << f.name << ": " << error;
      EXPECT_EQ(screen_text::WritePicture(back.cells, back.comments), text) << "image " << n << " ." << f.name;
    }
  }
}

// ExportSauce takes the first comment as the title and the rest as the comment block, and fills in
// the fixed group, font and 80x25 size.
TEST(ScreenFormats, ASauceRecordReadsBackEqual) {
  Sauce s = screen_formats::ExportSauce({std::vector<uint8_t>(4000), {"05-coder-form", "redrawn by zed"}},
                                        screen_formats::DataType::kCharacter, kDate);
  EXPECT_EQ(s.title, "05-coder-form");
  EXPECT_EQ(s.group, "quarvel art division");
  EXPECT_EQ(s.date, kDate);
  EXPECT_EQ(s.font, "IBM VGA");
  EXPECT_EQ(s.tinfo1, 80);
  EXPECT_EQ(s.tinfo2, 25);
  EXPECT_EQ(s.flags, 0);  // no iCE colours
  EXPECT_EQ(s.comments, (std::vector<std::string>{"redrawn by zed"}));
  s.author = "zed";
  const std::vector<uint8_t> data = {'h', 'i', 0x1A};  // data ending in the end-of-file byte itself
  const std::vector<uint8_t> file = screen_formats::AppendSauce(data, s);
  // The file holds 3 data bytes, one end-of-file byte, the five-byte COMNT id with one 64-byte
  // comment line, and the 128-byte record, 201 bytes in all; the data's own final 0x1A still gets
  // another one after it.
  ASSERT_EQ(file.size(), data.size() + 1 + 5 + 64 + 128);
  std::vector<uint8_t> back_data;
  std::optional<Sauce> back;
  screen_formats::SplitSauce(file, back_data, back);
  ASSERT_TRUE(back);
  // SplitSauce fills file_size with the length of the data before the record, 3 here, which s did
  // not carry.
  s.file_size = 3;
  EXPECT_EQ(*back, s);
  // The data's trailing 0x1A comes back as data and is not taken for the end-of-file mark.
  EXPECT_EQ(back_data, data);
  // The binary-text record gives the width in its file type; XBin gives both sizes.
  const Sauce bin = screen_formats::ExportSauce({}, screen_formats::DataType::kBinaryText, kDate);
  // Binary text keeps half the width in file_type, so 80 columns give 40.
  EXPECT_EQ(bin.file_type, 40);
  EXPECT_EQ(bin.data_type, 5);
  EXPECT_EQ(screen_formats::ExportSauce({}, screen_formats::DataType::kXBin, kDate).tinfo2, 25);
}

// Comments travel as the title and the comment block, and come back exactly through
// every format; what could not come back is refused with its line and the reason.
TEST(ScreenFormats, CommentsAndTitleComeBackExactlyOrAreRefused) {
  using Lines = std::vector<std::string>;
  // Exactly 64 characters, the longest comment line; a refused case adds one more.
  const std::string full(64, '=');
  // These sets must come back: none at all; a title alone; a full-length line with code page 437
  // characters beyond ASCII; a blank title; a first line of the 35-character title's full length
  // before a blank line; and a longer first line.
  const Lines kept[] = {
      {},
      {"05-coder-form"},
      {"05-coder-form", full, "redrawn by zed \u2591\u2592 caf\u00e9"},
      {"", "no title, one line"},
      {std::string(35, 't'), "", "after a blank line"},
      {std::string(35, 't') + " and more: the title cuts it", "the next line"},
  };
  // Each set must pass CheckComments, then go out and back through all three formats on slot 5's
  // cells and return unchanged.
  for (const Lines& comments : kept) {
    std::string error;
    EXPECT_TRUE(screen_formats::CheckComments(comments, error)) << error;
    const Picture p{Stored(5).cells, comments};
    const std::pair<std::vector<uint8_t>, bool (*)(const std::vector<uint8_t>&, Picture&, std::string&)> formats[] = {
        {screen_formats::WriteBin(p, kDate), screen_formats::ReadBin},
        {screen_formats::WriteXBin(p, kDate), screen_formats::ReadXBin},
        {Ansi(p), screen_formats::ReadAnsi}};
    for (const auto& [bytes, read] : formats) {
      Picture back;
      ASSERT_TRUE(read(bytes, back, error)) << error;
      EXPECT_EQ(back.comments, comments);
    }
  }

  // Each refusal must give an error that contains the quoted text. The cases are a 65-character
  // line, a trailing blank, a character with no code page 437 form, a blank title with nothing
  // after it, and 257 lines, a title plus 256.
  const struct {
    Lines comments;
    const char* says;
  } refused[] = {
      {{"t", full + "+"}, "comment line 2 has 65 characters; a SAUCE comment line holds 64"},
      {{"t", "ends in a blank "}, "comment line 2 would not come back the same"},
      {{"t", "\u65e5"}, "comment line 2 would not come back the same"},
      {{""}, "a blank title alone"},
      {Lines(257, "x"), "a SAUCE record holds 255 comment lines beside its title, not 256"},
  };
  for (const auto& r : refused) {
    std::string error;
    EXPECT_FALSE(screen_formats::CheckComments(r.comments, error)) << r.says;
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }

  // An editor's record: its own title stays the title, beside its comment block.
  Sauce editor;
  // This is a record as another editor might write it. Reading the .bin puts its title first among
  // the picture's comments, and writing the picture again splits them back into the same title and
  // comment block.
  editor.title = "Coder form, redrawn";
  editor.comments = {"by zed", "2026"};
  editor.data_type = 5;
  editor.file_type = 40;
  Picture in;
  std::string error;
  ASSERT_TRUE(screen_formats::ReadBin(screen_formats::AppendSauce(Stored(5).cells, editor), in, error)) << error;
  EXPECT_EQ(in.comments, (Lines{"Coder form, redrawn", "by zed", "2026"}));
  std::vector<uint8_t> data;
  std::optional<Sauce> out;
  screen_formats::SplitSauce(screen_formats::WriteBin(in, kDate), data, out);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->title, editor.title);
  EXPECT_EQ(out->comments, editor.comments);
}

// The ANSI export as a terminal shows it (libvterm, code page 437 text as UTF-8, bold
// taken as the bright colours) against the cells: same glyphs, colours of every glyph and
// background of every blank.
TEST(ScreenFormats, AnsiExportShowsTheSamePictureInATerminal) {
  // PC colour numbers put blue in bit 0 and red in bit 2, and ANSI numbers the other way round: PC
  // 1, blue, is ANSI 4, and PC 6, brown, is ANSI 3.
  constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int n = 1; n <= screen_checks::kImages; ++n) {
    const Picture p = Stored(n);
    std::vector<uint8_t> data;
    std::optional<Sauce> sauce;
    // Only the drawing goes to the terminal; the SAUCE record is split off first.
    screen_formats::SplitSauce(Ansi(p), data, sauce);
    std::string utf8;
    // Builds the UTF-8 the terminal reads: escape sequences and CR/LF pass through as bytes, and
    // every other byte becomes its code page 437 character.
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (data[i] == 0x1B) {
        // Copies from ESC up to and including the final byte in 0x40 to 0x7E. '[' lies in that
        // range but opens the sequence, so it must not end it. The for loop's increment then steps
        // past the final byte, and a sequence cut off by the end of the data stops there.
        do utf8 += static_cast<char>(data[i]);
        while (!(data[i] >= 0x40 && data[i] <= 0x7E && data[i] != '[') && ++i < data.size());
      } else if (data[i] == '\r' || data[i] == '\n') {
        utf8 += static_cast<char>(data[i]);
      } else {
        cp437::AppendUtf8(utf8, cp437::ToUnicode(data[i]));
      }
    }
    // A 25-row, 80-column terminal that takes its input as UTF-8, reset before the picture is
    // written into it.
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    vterm_input_write(vt, utf8.data(), utf8.size());
    int mismatches = 0;
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
        const uint8_t ch = p.cells[(row * 80 + col) * 2], attr = p.cells[(row * 80 + col) * 2 + 1];
        // A cell the terminal never drew holds no character and counts as a space.
        const char32_t shown = cell.chars[0] ? cell.chars[0] : U' ';
        // Default colours count as light grey on black, attribute 07.
        int fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : cell.fg.indexed.idx;
        if (cell.attrs.bold && fg < 8) fg += 8;  // bold is the bright half, as on the PC
        const int bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : cell.bg.indexed.idx;
        // Blanks show no foreground, so only their background is compared. For example, attribute
        // 1E wants background ANSI 4 and, on a glyph, foreground ANSI 3 plus 8, that is bold
        // yellow.
        const bool blank = ch == ' ' || ch == 0 || ch == 0xFF;
        const bool same = shown == cp437::ToUnicode(ch) && bg == kAnsiOf[(attr >> 4) & 7] &&
                          (blank || fg == kAnsiOf[attr & 7] + (attr & 8));
        // Each image reports at most its first five mismatches; the rest are only counted.
        if (!same && ++mismatches <= 5)
          ADD_FAILURE() << "image " << n << " row " << row + 1 << " column " << col + 1 << ": shows U+" << std::hex
                        << static_cast<uint32_t>(shown) << " fg " << fg << " bg " << bg << ", cell " << int{ch}
                        << " in " << int{attr};
      }
    vterm_free(vt);
  }
}

// Files as an editor might save them, made here byte by byte.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Builds an XBin file. It holds the XBIN id and 0x1A, then width and height as little-endian
// 16-bit numbers, a font height of 16 and the flags byte. After these come any palette, font or
// packed data, then the cells.
std::vector<uint8_t> XBin(int w, int h, uint8_t flags, const std::vector<uint8_t>& extra,
                          const std::vector<uint8_t>& cells) {
  std::vector<uint8_t> f = {'X',
                            'B',
                            'I',
                            'N',
                            0x1A,
                            static_cast<uint8_t>(w),
                            static_cast<uint8_t>(w >> 8),
                            static_cast<uint8_t>(h),
                            static_cast<uint8_t>(h >> 8),
                            16,
                            flags};
  f.insert(f.end(), extra.begin(), extra.end());
  f.insert(f.end(), cells.begin(), cells.end());
  return f;
}
// The 16 text colours as an XBin palette of 48 bytes. Each attribute colour gets the three
// components of the DAC entry that kAttributePalette names, so the palette matches what the
// program shows.
std::vector<uint8_t> Palette() {
  std::vector<uint8_t> pal;
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) pal.push_back(pc::StandardPalette()[pc::kAttributePalette[i] * 3 + k]);
  return pal;
}
// 256 glyphs of 16 rows each from the program's own font, 4096 bytes in all.
std::vector<uint8_t> Font() {
  std::vector<uint8_t> font;
  for (int ch = 0; ch < 256; ++ch)
    font.insert(font.end(), vga::Glyph(static_cast<uint8_t>(ch)), vga::Glyph(static_cast<uint8_t>(ch)) + 16);
  return font;
}
// Binary text stores the width in file_type as half the columns and ignores h; other types take
// the width and height in tinfo1 and tinfo2.
std::vector<uint8_t> WithSauce(std::vector<uint8_t> data, screen_formats::DataType type, uint16_t w, uint16_t h,
                               uint8_t flags = 0) {
  Sauce s = screen_formats::ExportSauce({}, type, kDate);
  if (type == screen_formats::DataType::kBinaryText)
    s.file_type = static_cast<uint8_t>(w / 2);
  else
    s.tinfo1 = w, s.tinfo2 = h;
  s.flags = flags;
  return screen_formats::AppendSauce(std::move(data), s);
}

TEST(ScreenFormats, EditorFilesTheProgramCanShowAreRead) {
  std::vector<uint8_t> cells(4000);
  // 2000 cells with every character value and only attributes below 0x80, so no cell sets the
  // blink bit.
  for (std::size_t i = 0; i < cells.size(); i += 2)
    cells[i] = static_cast<uint8_t>(i / 2 % 256), cells[i + 1] = static_cast<uint8_t>(i / 2 % 128);
  std::vector<uint8_t> palette_and_font = Palette();
  const std::vector<uint8_t> font = Font();
  palette_and_font.insert(palette_and_font.end(), font.begin(), font.end());
  // Flags 1 and 2 say that a palette and a font follow the header, in that order; here they are
  // the program's own.
  const std::vector<uint8_t> files[] = {
      cells,                                                           // .bin without SAUCE
      WithSauce(cells, screen_formats::DataType::kBinaryText, 80, 0),  // .bin with it
      XBin(80, 25, 0, {}, cells),                                      // unpacked XBin
      XBin(80, 25, 1 | 2, palette_and_font, cells),                    // with the VGA palette and font
  };
  for (std::size_t k = 0; k < std::size(files); ++k) {
    Picture p;
    std::string error;
    // The first two files are .bin and the rest are XBin.
    const bool ok = k < 2 ? screen_formats::ReadBin(files[k], p, error) : screen_formats::ReadXBin(files[k], p, error);
    ASSERT_TRUE(ok) << "file " << k << ": " << error;
    EXPECT_EQ(p.cells, cells) << "file " << k;
  }
}

// Cursor moves, wraps and clears as ANSI editors write them.
TEST(ScreenFormats, AnsiCursorMovesAndLineWraps) {
  std::string line80(80, '=');
  // B lands at column 5, and the 80 '=' fill row 2, so C starts row 3. SGR 1;34;42 gives bright
  // blue 9 on green 2, 0x29, and 0;33 gives brown, 0x06, which stays for F and G. Restore returns
  // to row 5, column 11 after D, and two back is column 9. The lone LF puts G at row 6, column 1.
  const std::string ansi =
      "\x1b[0m\x1b[2J"                             // clear in light grey on black
      "A\x1b[3CB\r\n"                              // a move of three columns
      + line80 +                                   // a full line wraps by itself...
      "C"                                          // ...so this starts row 3
      "\x1b[5;10H\x1b[1;34;42mD"                   // row 5, column 10: bright blue on green
      "\x1b[s\x1b[20;1H\x1b[0;33mE\x1b[u\x1b[2DF"  // save, row 20, restore, back two
      "\nG\x1a junk after the end of file";        // a lone LF starts a line
  Picture p;
  std::string error;
  ASSERT_TRUE(screen_formats::ReadAnsi(Bytes(ansi), p, error)) << error;
  auto at = [&](int row, int col) {
    const uint8_t* c = &p.cells[((row - 1) * 80 + col - 1) * 2];
    return std::pair<char, int>{static_cast<char>(c[0]), c[1]};
  };
  EXPECT_EQ(at(1, 1), (std::pair<char, int>{'A', 0x07}));
  EXPECT_EQ(at(1, 2), (std::pair<char, int>{' ', 0x07}));
  EXPECT_EQ(at(1, 5), (std::pair<char, int>{'B', 0x07}));
  EXPECT_EQ(at(2, 80), (std::pair<char, int>{'=', 0x07}));
  EXPECT_EQ(at(3, 1), (std::pair<char, int>{'C', 0x07}));
  EXPECT_EQ(at(5, 10), (std::pair<char, int>{'D', 0x29}));
  EXPECT_EQ(at(20, 1), (std::pair<char, int>{'E', 0x06}));
  EXPECT_EQ(at(5, 9), (std::pair<char, int>{'F', 0x06}));
  EXPECT_EQ(at(6, 1), (std::pair<char, int>{'G', 0x06}));
  // The last cell keeps the cleared space in 07.
  EXPECT_EQ(at(25, 80), (std::pair<char, int>{' ', 0x07}));
}

TEST(ScreenFormats, WhatTheProgramCannotShowIsRefusedWithTheReason) {
  // A blank screen, a space in 07 on every cell, is the base the refused files are made from.
  std::vector<uint8_t> cells(4000, 0x07);
  for (std::size_t i = 0; i < cells.size(); i += 2) cells[i] = ' ';
  std::vector<uint8_t> blink = cells;
  // 2 * 81 + 1 is the attribute byte of cell 81, counting from 0; 0x87 is 07 with the blink bit
  // set.
  blink[2 * 81 + 1] = 0x87;  // row 2, column 2
  std::vector<uint8_t> palette = Palette(), font = Font();
  // Byte 5 is the third component of colour 1.
  palette[3 * 1 + 2] = 40;  // colour 1 a darker blue
  // Flips two pixels in row 3 of glyph 65, 'A'.
  font[16 * 'A' + 3] ^= 0x18;
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += "line\r\n";
  using screen_formats::DataType;
  enum Kind { kBin, kXb, kAns };
  struct Case {
    Kind kind;
    std::vector<uint8_t> file;
    std::string reason;
  };
  // 8000 bytes are 4000 cells, or 50 rows, and 3990 is no multiple of 160. One file has a
  // binary-text width of 160 columns. SAUCE flag 1 and XBin flag 8 mean iCE colours. The packed
  // XBin starts with 0xC0|63, one character-and-attribute run of 64 cells, and then ends.
  const Case cases[] = {
      {kBin, std::vector<uint8_t>(8000, 0x07), "the picture is 80x50"},
      {kBin, std::vector<uint8_t>(3990, 0x07), "3990 bytes of cells are no whole number of 80-column rows"},
      {kBin, WithSauce(cells, DataType::kBinaryText, 160, 0), "160 columns wide"},
      {kBin, WithSauce(cells, DataType::kBinaryText, 80, 0, 1), "iCE colours"},
      {kBin, blink, "1 cells set the blink bit (the first at row 2, column 2)"},
      {kXb, XBin(132, 25, 0, {}, cells), "the picture is 132x25"},
      {kXb, XBin(80, 25, 8, {}, cells), "iCE colours"},
      {kXb, XBin(80, 25, 1, palette, cells), "palette changes colour 1"},
      {kXb, XBin(80, 25, 2, font, cells), "font draws character 65 differently"},
      {kXb, XBin(80, 25, 4, {0xC0 | 63, ' ', 0x07}, {}), "the packed cells end after 64 of 2000 cells"},
      {kXb, WithSauce(XBin(80, 25, 0, {}, cells), DataType::kXBin, 80, 50),
       "the SAUCE record says the picture is 80x50"},
      {kAns, Bytes(tall), "the picture is 80x30"},
      {kAns, WithSauce(Bytes("hi"), DataType::kCharacter, 80, 50), "the SAUCE record says the picture is 80x50"},
      {kAns, WithSauce(Bytes("hi"), DataType::kCharacter, 80, 25, 1), "iCE colours"},
      {kAns, Bytes("\x1b[?33h\x1b[5;44mX"), "ESC[?33h turns on iCE colours"},
      {kAns, Bytes("ab\x1b[5;44mX"), "blinking text (SGR 5) at row 1, column 3"},
      {kAns, Bytes("\x1b[38;5;200mX"), "beyond the 16 text colours"},
      {kAns, Bytes("\x1b[3;20r"), "unsupported sequence ESC[3;20r"},
  };
  for (const Case& c : cases) {
    Picture p;
    std::string error;
    const bool ok = c.kind == kBin  ? screen_formats::ReadBin(c.file, p, error)
                    : c.kind == kXb ? screen_formats::ReadXBin(c.file, p, error)
                                    : screen_formats::ReadAnsi(c.file, p, error);
    EXPECT_FALSE(ok) << c.reason;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "wanted \"" << c.reason << "\", got \"" << error << "\"";
  }
  // Control characters cannot be drawn in an ANSI file, only in .bin and .xb.
  Picture arrows{cells, {}};
  // 2 * 85 is the character byte of cell 85, which is row 2, column 6.
  arrows.cells[2 * 85] = 0x1B;
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(screen_formats::WriteAnsi(arrows, kDate, out, error));
  EXPECT_EQ(error, "the character 0x1B at row 2, column 6 is a control code in an ANSI file; use .bin or .xb");
}

// The tool itself: a picture for a slot is checked and, when broken, not written.
TEST(ScreenConvert, ABrokenPictureForASlotListsItsCellsAndWritesNothing) {
  // Writes slot 5's picture with one broken cell as a .bin and runs screen-convert on it with a
  // slot's file name. The test expects a failing status, the exact report and no output file.
  const std::string dir = testing::TempDir();
  Picture p = Stored(5);
  p.cells[(23 * 80 + 9) * 2] = '!';  // row 24, column 10
  const std::vector<uint8_t> bin = screen_formats::WriteBin(p, kDate);
  const std::string in = dir + "/redrawn.bin", out = dir + "/05-coder-form.scr";
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
  // Removes any output left from an earlier run, so its absence afterwards shows the tool wrote
  // nothing.
  std::remove(out.c_str());
  // 2>&1 sends the tool's error output into the pipe along with its standard output.
  const std::string run = std::string(QUARVEL_SCREEN_CONVERT) + " " + in + " " + out + " 2>&1";
  FILE* pipe = popen(run.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string said;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) said += buf;
  // pclose gives the command's termination status; a nonzero status means the tool failed.
  const int status = pclose(pipe);
  EXPECT_NE(status, 0);
  EXPECT_EQ(said, in +
                      " does not fit slot 5 (05-coder-form): 1 broken cell\n"
                      "  image 5 (05-coder-form), row 24, column 10: found '!' in 0F, wanted ' ' in 0F (rows 24 and 25 "
                      "stay blank for the prompts; the main menu's title bar and footer, as every form shows them)\n");
  EXPECT_FALSE(std::ifstream(out).good());
  // Under a name of no slot the same picture converts.
  EXPECT_EQ(std::system((std::string(QUARVEL_SCREEN_CONVERT) + " " + in + " " + dir + "/mine.scr").c_str()), 0);
}

}  // namespace
