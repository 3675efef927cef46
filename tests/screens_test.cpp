#include <gtest/gtest.h>

#include <string>

#include "assets/assets.h"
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

}  // namespace
