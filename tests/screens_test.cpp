#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "assets/assets.h"
#include "platform/pc.h"
#include "shell/shell.h"
#include "tests/image_cells.h"

namespace {

constexpr int kTitle = 1, kMainMenu = 2, kPositionMenu = 4, kClosing = 11;

using imagetest::Cell;
using imagetest::Text;

TEST(ScreenImages, ElevenRecordsWithTheirHeadersInCatalogueOrder) {
  ASSERT_EQ(assets::ScreenImagesSize, 11u * shell::kScreenImageBytes);
  for (int n = 1; n <= 11; ++n) {
    const uint8_t* record = shell::CatalogueImage(n).bytes;
    EXPECT_EQ(record, assets::ScreenImages + (n - 1) * shell::kScreenImageBytes) << n;
    const uint8_t header[6] = {80, 0, 25, 0, 0xA0, 0x0F};  // 80, 25, 4000, little-endian
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record[i], header[i]) << "image " << n << " byte " << i;
  }
}

TEST(ScreenImages, NoBlinkAndRows24And25BlankInEveryImage) {
  for (int n = 1; n <= 11; ++n)
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        const uint8_t* cell = Cell(n, col, row);
        EXPECT_EQ(cell[1] & 0x80, 0) << "image " << n << " at " << col << "," << row;
        if (row >= 24) {
          EXPECT_EQ(cell[0], ' ') << "image " << n << " at " << col << "," << row;
          EXPECT_EQ(cell[1], 0x0F) << "image " << n << " at " << col << "," << row;
        }
      }
}

// Cells the program draws over or relies on: exact characters and one attribute for the run.
struct CellRun {
  int image, column, row;
  std::string text;
  int attribute;  // -1: any
};

const CellRun kRuns[] = {
    // The menu lines as the menus draw them without the bar: blanks, item, blanks, white on black.
    {kMainMenu, 24, 9, "    APPLY 4  THa qUaRvEl CrEW    ", 0x0F},
    {kMainMenu, 24, 10, "       InFo AbOuT qUaRvEl        ", 0x0F},
    {kMainMenu, 24, 11, "     Ex\xADT AppLiCaTioN CeNTeR     ", 0x0F},
    {kPositionMenu, 23, 9, "        CODER / PROGRAMMER        ", 0x0F},
    {kPositionMenu, 23, 10, "          ARTICLE WRITER          ", 0x0F},
    {kPositionMenu, 23, 11, "        GFX / MUSIC ARTIST        ", 0x0F},
    {kPositionMenu, 23, 12, "           COURIER DUDE           ", 0x0F},
    {kPositionMenu, 23, 13, "         DISTRIBUTION SITE        ", 0x0F},
    {kPositionMenu, 23, 14, "           HEADQUARTERS           ", 0x0F},
    // The help box lines, centred as PadCentre would centre them in 80 columns.
    {kMainMenu, 30, 18, "uSe \x18,\x19 To MoVe CuRSoR", -1},
    {kMainMenu, 33, 19, "eNTeR To SeLeCT", -1},
    {kMainMenu, 28, 20, "F1 -> F1o To SeLeCT MuSiC", -1},
    // The title's dark grey corner dots.
    {kTitle, 1, 1, "\xFA", 0x08},
    {kTitle, 80, 1, "\xFA", 0x08},
    {kTitle, 1, 23, "\xFA", 0x08},
    {kTitle, 80, 23, "\xFA", 0x08},
    {kTitle, 1, 22, std::string(80, ' '), 0x0F},
    // The closing reminder, centred, and the rows the summary and the final cursor use.
    {kClosing, 16, 13, "dON't 4GET to compress Your App in yOURHANDLE.zip", -1},
};

TEST(ScreenImages, CellsTheProgramReliesOn) {
  for (const CellRun& r : kRuns) {
    EXPECT_EQ(Text(r.image, r.column, r.row, static_cast<int>(r.text.size())), r.text)
        << "image " << r.image << " row " << r.row;
    if (r.attribute < 0) continue;
    for (size_t i = 0; i < r.text.size(); ++i)
      EXPECT_EQ(Cell(r.image, r.column + static_cast<int>(i), r.row)[1], r.attribute)
          << "image " << r.image << " at " << r.column + i << "," << r.row;
  }
}

TEST(ScreenImages, ClosingScreenLeavesRows14To25Blank) {
  for (int row = 14; row <= 25; ++row) {
    EXPECT_EQ(Text(kClosing, 1, row, 80), std::string(80, ' ')) << row;
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(Cell(kClosing, col, row)[1], 0x0F) << col << "," << row;
  }
}

TEST(ScreenImages, MenuTitleBarsNameTheirMenuBetweenHalfBlockEdges) {
  struct Case {
    int image;
    const char* words;
  };
  for (Case c : {Case{kMainMenu, "MaiN MeNu"}, Case{kPositionMenu, "SuB MeNu"}}) {
    EXPECT_NE(Text(c.image, 1, 2, 80).find(c.words), std::string::npos) << c.words;
    for (int row = 1; row <= 3; ++row)
      for (int col : {1, 79}) {
        uint8_t ch = Cell(c.image, col, row)[0];
        EXPECT_TRUE(ch >= 0xDC && ch <= 0xDF) << "image " << c.image << " at " << col << "," << row;
      }
  }
}

// WCAG contrast of two text colours as the standard VGA palette shows them.
double RelativeLuminance(int text_colour) {
  const uint8_t* dac = pc::StandardPalette() + pc::kAttributePalette[text_colour] * 3;
  double channel[3];
  for (int i = 0; i < 3; ++i) {
    double v = (dac[i] & 63) / 63.0;
    channel[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * channel[0] + 0.7152 * channel[1] + 0.0722 * channel[2];
}

double Contrast(int a, int b) {
  double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(ScreenImages, ContrastOfVgaColours) {
  struct Case {
    int fg, bg;
    double low, high;
  };
  const Case kCases[] = {
      {0x0F, 0x00, 20.9, 21.1},  // white on black
      {0x08, 0x00, 2.7, 2.9},    // dark grey on black: too faint to read
      {0x03, 0x00, 7.2, 7.4},    // cyan on black
      {0x00, 0x07, 8.9, 9.1},    // black on light grey, the plates and the bars
      {0x0F, 0x07, 2.2, 2.4},    // white on light grey
      {0x05, 0x05, 1.0, 1.0},
  };
  for (const Case& c : kCases) {
    EXPECT_GE(Contrast(c.fg, c.bg), c.low) << c.fg << " on " << c.bg;
    EXPECT_LE(Contrast(c.fg, c.bg), c.high) << c.fg << " on " << c.bg;
  }
}

// Text is every letter and digit (ASCII, the accented letters of code page 437 and the
// "¡" the exit item spells its i with): those carry the words. Lines, dots, blocks and
// punctuation are drawing and may fade into the dark. The forms' rows 4 to 21 are left
// out: their labels shade word by word to dark grey as the saved form files show them.
bool TextCharacter(uint8_t ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
         (ch >= 0x80 && ch <= 0xA5) || ch == 0xAD;
}

TEST(ScreenImages, EveryLetterReadsAtLeast4point5To1) {
  double lowest = 21;
  for (int n = 1; n <= 11; ++n) {
    const bool form = n >= 5 && n <= 10;
    for (int row = 1; row <= 25; ++row) {
      if (form && row >= 4 && row <= 21) continue;
      for (int col = 1; col <= 80; ++col) {
        const uint8_t* cell = Cell(n, col, row);
        if (!TextCharacter(cell[0])) continue;
        const double contrast = Contrast(cell[1] & 0x0F, (cell[1] >> 4) & 0x07);
        lowest = std::min(lowest, contrast);
        EXPECT_GE(contrast, 4.5) << "image " << n << " at " << col << "," << row << ": '" << cell[0]
                                 << "' in attribute " << int{cell[1]};
      }
    }
  }
  RecordProperty("lowest_contrast", std::to_string(lowest));
}

}  // namespace
