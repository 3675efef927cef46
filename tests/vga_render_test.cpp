/*
 * Checks the VGA text renderer: Screen builds an 80x25 buffer of character/attribute byte pairs,
 * vga::Render turns it into a 720x400 RGB image of 9x16 cells, and Pixel reads one pixel back. The
 * tests pin glyph bit patterns, how attribute colours reach 6-bit DAC entries through the
 * attribute palette, the ninth-column rule and the cursor's lines.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/pc.h"
#include "platform/vga_render.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

Rgb Pixel(const std::vector<uint8_t>& image, int x, int y) {
  // Rows are kImageWidth pixels of three bytes, R, G, B.
  const uint8_t* p = &image[(static_cast<size_t>(y) * vga::kImageWidth + x) * 3];
  return {p[0], p[1], p[2]};
}

// A blank screen in attribute 0x07 with one cell set.
std::vector<uint8_t> Screen(int column0, int row0, uint8_t ch, uint8_t attr) {
  // 80 columns by 25 rows, two bytes per cell: character, then attribute.
  std::vector<uint8_t> cells(4000);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  // Cell index is (row0 * 80 + column0) * 2; column 3, row 2 gives byte 326.
  cells[static_cast<size_t>(row0 * 80 + column0) * 2] = ch;
  cells[static_cast<size_t>(row0 * 80 + column0) * 2 + 1] = attr;
  return cells;
}

TEST(VgaFont, GlyphsAreTheVgaCodePage437Shapes) {
  for (int y = 0; y < 16; ++y) {
    EXPECT_EQ(vga::Glyph(0xDB)[y], 0xFF) << y;  // full block
    EXPECT_EQ(vga::Glyph(0x20)[y], 0x00) << y;
    EXPECT_EQ(vga::Glyph(0x00)[y], 0x00) << y;
    // Each glyph byte is one line with the high bit as the leftmost column, so 0xF0 fills the left
    // half.
    EXPECT_EQ(vga::Glyph(0xDD)[y], 0xF0) << y;  // left half block
    EXPECT_EQ(vga::Glyph(0xDE)[y], 0x0F) << y;  // right half block
    // The light shade: a sparse checker, alternating rows.
    EXPECT_EQ(vga::Glyph(0xB0)[y], y % 2 ? 0x44 : 0x11) << y;
  }
  for (int y = 0; y < 7; ++y) EXPECT_EQ(vga::Glyph(0xDC)[y], 0x00) << y;  // lower half block
  for (int y = 8; y < 16; ++y) EXPECT_EQ(vga::Glyph(0xDC)[y], 0xFF) << y;
  EXPECT_EQ(vga::Glyph(0xC4)[7], 0xFF);  // the horizontal line reaches both edges
  EXPECT_EQ(vga::Glyph('A')[2], 0x10);   // the apex of the letter
}

TEST(VgaRender, ColoursComeFromTheDacThroughTheAttributePalette) {
  // Light cyan on blue, with the blink bit: shown steadily, background blue.
  auto image = vga::Render(Screen(3, 2, 0xDC, 0x9B).data(), pc::StandardPalette());
  ASSERT_EQ(image.size(), 720u * 400u * 3u);
  const uint8_t* dac = pc::StandardPalette();
  auto expect = [dac](int colour) {
    // DAC values are 6-bit and scaled by 255/63, so 63 becomes 255 and 21 becomes 85.
    const uint8_t* e = dac + pc::kAttributePalette[colour] * 3;
    return Rgb{static_cast<uint8_t>(e[0] * 255 / 63), static_cast<uint8_t>(e[1] * 255 / 63),
               static_cast<uint8_t>(e[2] * 255 / 63)};
  };
  // Cells are 9 pixels wide and 16 tall; 0xDC leaves its top line background and fills its bottom
  // line with foreground.
  EXPECT_EQ(Pixel(image, 3 * 9, 2 * 16), expect(1));        // top half: background
  EXPECT_EQ(Pixel(image, 3 * 9, 2 * 16 + 15), expect(11));  // bottom half: foreground
  EXPECT_EQ(expect(11), (Rgb{85, 255, 255}));
  // Cell (0,0) holds a space in 0x07, whose background is colour 0.
  EXPECT_EQ(Pixel(image, 0, 0), (Rgb{0, 0, 0}));
  // Brown: text colour 6 shows DAC entry 20.
  EXPECT_EQ(Pixel(vga::Render(Screen(0, 0, 0xDB, 0x06).data(), dac), 4, 4), (Rgb{170, 85, 0}));
}

TEST(VgaRender, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
  struct Case {
    uint8_t ch;
    bool ninth_set;
  };
  for (Case c : {Case{0xC4, true}, Case{0xDB, true}, Case{0xDF, true}, Case{0xC0, true}, Case{0xB0, false},
                 Case{0xB1, false}, Case{0xB2, false}, Case{'_', false}}) {
    auto image = vga::Render(Screen(10, 5, c.ch, 0x0F).data(), pc::StandardPalette());
    int row = 5 * 16;
    bool eighth_somewhere = false;
    for (int y = 0; y < 16; ++y) {
      eighth_somewhere = eighth_somewhere || (vga::Glyph(c.ch)[y] & 1);
      // Pixel 8 of a cell is its ninth column: for the cases marked true it must match the eighth
      // on every line, for the others it stays unlit.
      bool eighth = Pixel(image, 10 * 9 + 7, row + y)[0] != 0;
      bool ninth = Pixel(image, 10 * 9 + 8, row + y)[0] != 0;
      EXPECT_EQ(ninth, c.ninth_set && eighth) << "char " << int(c.ch) << " line " << y;
    }
    // Without a lit eighth column the ninth-column check would prove nothing.
    EXPECT_TRUE(eighth_somewhere) << "char " << int(c.ch) << " cannot show the rule";
  }
}

TEST(VgaRender, CursorFollowsTheBiosShapeInTheCellsForeground) {
  struct Case {
    uint16_t shape;
    int first, last;  // -1: hidden
  };
  for (Case c : {Case{0x0607, 14, 15}, Case{0x0007, 1, 15}, Case{0x0E0F, 14, 15}, Case{0x2000, -1, -1},
                 Case{0x2607, -1, -1}, Case{0x0706, -1, -1}}) {
    auto image = vga::Render(Screen(4, 7, ' ', 0x1E).data(), pc::StandardPalette(), vga::Cursor{4, 7, c.shape});
    for (int y = 0; y < 16; ++y) {
      bool on = c.first >= 0 && y >= c.first && y <= c.last;
      // The cursor takes the cell's foreground (yellow 255,255,85 over blue 0,0,170), and columns
      // 0 and 8 show it spans all nine pixels.
      for (int x : {0, 8})
        EXPECT_EQ(Pixel(image, 4 * 9 + x, 7 * 16 + y), on ? (Rgb{255, 255, 85}) : (Rgb{0, 0, 170}))
            << std::hex << c.shape << " line " << y;
    }
  }
}

}  // namespace
