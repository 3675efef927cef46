// The embedded font: all 256 code page 437 glyphs, each where the program expects it.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/vga_render.h"

namespace vga {
extern const unsigned char Psf1Font[];
extern const std::size_t Psf1FontSize;
}  // namespace vga

namespace {

std::string GlyphBytes(int ch) { return {reinterpret_cast<const char*>(vga::Glyph(static_cast<uint8_t>(ch))), 16}; }
bool Blank(int ch) { return GlyphBytes(ch) == std::string(16, '\0'); }
int Ink(int ch) {
  int n = 0;
  for (char row : GlyphBytes(ch)) n += __builtin_popcount(static_cast<uint8_t>(row));
  return n;
}

// The font file's own table of which Unicode characters each glyph shows.
std::vector<std::set<char32_t>> UnicodeTable() {
  std::vector<std::set<char32_t>> table(256);
  const unsigned char* p = vga::Psf1Font + 4 + 256 * 16;
  const unsigned char* end = vga::Psf1Font + vga::Psf1FontSize;
  for (size_t glyph = 0; glyph < 256 && p + 1 < end; p += 2) {
    const char32_t u = p[0] | p[1] << 8;
    if (u == 0xFFFF)
      ++glyph;
    else if (u != 0xFFFE)
      table[glyph].insert(u);
  }
  return table;
}

TEST(VgaFont, EveryByteShowsItsCodePage437Character) {
  ASSERT_EQ(vga::Psf1Font[2] & 0x02, 0x02) << "the font carries no Unicode table to check against";
  const auto table = UnicodeTable();
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(table[static_cast<size_t>(b)].count(cp437::ToUnicode(static_cast<uint8_t>(b))), 1u)
        << "byte 0x" << std::hex << b;
}

TEST(VgaFont, OnlyTheBlanksAreBlankAndNoTwoGlyphsAlike) {
  std::set<std::string> seen;
  for (int b = 0; b < 256; ++b) {
    const bool blank = b == 0x00 || b == 0x20 || b == 0xFF;
    EXPECT_EQ(Blank(b), blank) << "byte 0x" << std::hex << b;
    if (!blank) {
      EXPECT_TRUE(seen.insert(GlyphBytes(b)).second) << "byte 0x" << std::hex << b << " repeats a glyph";
    }
  }
}

TEST(VgaFont, LineDrawingReachesTheCellEdges) {
  // A vertical stroke runs through all 16 lines; a horizontal one through all 8 columns
  // (the ninth comes from the renderer), so boxes join up without gaps.
  for (int ch : {0xB3, 0xBA, 0xC5, 0xD7, 0xDB})
    for (int y = 0; y < 16; ++y)
      EXPECT_NE(vga::Glyph(static_cast<uint8_t>(ch))[y], 0) << std::hex << ch << " line " << y;
  for (int ch : {0xC4, 0xCD, 0xC5, 0xD8}) {
    bool full_row = false;
    for (int y = 0; y < 16; ++y) full_row = full_row || vga::Glyph(static_cast<uint8_t>(ch))[y] == 0xFF;
    EXPECT_TRUE(full_row) << std::hex << ch;
  }
  EXPECT_EQ(vga::Glyph(0xDF)[0], 0xFF);  // upper half block
  EXPECT_EQ(vga::Glyph(0xDF)[15], 0x00);
  EXPECT_EQ(vga::Glyph(0xFE)[0], 0x00);  // the small square stands free
  EXPECT_LT(Ink(0xB0), Ink(0xB1));       // the shades darken in order
  EXPECT_LT(Ink(0xB1), Ink(0xB2));
  EXPECT_LT(Ink(0xB2), Ink(0xDB));
}

}  // namespace
