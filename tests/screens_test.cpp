#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "forms/forms.h"
#include "screens/screens.h"
#include "tests/image_cells.h"
#include "tools/screen_checks.h"

namespace {

using imagetest::Cell;

TEST(ScreenImages, OneRecordPerCatalogueRowWithItsHeaderInCatalogueOrder) {
  ASSERT_EQ(assets::ScreenImagesSize, std::size_t{screens::kScreenCount} * screens::kScreenImageBytes);
  for (int n = 1; n <= screens::kScreenCount; ++n) {
    const uint8_t* record = screens::CatalogueImage(n).bytes;
    EXPECT_EQ(record, assets::ScreenImages + (n - 1) * screens::kScreenImageBytes) << n;
    const uint8_t header[6] = {80, 0, 25, 0, 0xA0, 0x0F};  // 80, 25, 4000, little-endian
    for (int i = 0; i < 6; ++i) EXPECT_EQ(record[i], header[i]) << "image " << n << " byte " << i;
  }
}

screen_checks::Catalogue Stored() {
  screen_checks::Catalogue images;
  for (int n = 1; n <= screens::kScreenCount; ++n) images[n - 1] = screens::CatalogueImage(n).bytes + 6;
  return images;
}

// The checks screen-convert runs on a picture brought in for a slot.
TEST(ScreenImages, EveryStoredImagePassesItsSlotChecks) {
  for (const screen_checks::BrokenCell& b : screen_checks::CheckCatalogue(Stored()))
    ADD_FAILURE() << screen_checks::Describe(b);
}

TEST(ScreenImages, SlotChecksNameEveryBrokenCell) {
  struct Case {
    int image, row, column;
    uint8_t ch, attribute;
    std::vector<std::string> broken;  // as Describe gives them
  };
  const Case cases[] = {
      {3,
       24,
       7,
       'x',
       0x0F,
       {"image 3 (03-info), row 24, column 7: found 'x' in 0F, wanted ' ' in 0F (rows 24 and 25 stay blank for the "
        "prompts)"}},
      {1,
       5,
       40,
       0xDB,
       0x9F,
       {"image 1 (01-title), row 5, column 40: found '█' in 9F, wanted an attribute without the blink bit (no "
        "picture blinks)"}},
      {2,
       10,
       31,
       'i',
       0x0F,
       {"image 2 (02-main-menu), row 10, column 31: found 'i' in 0F, wanted 'I' in 0F (the menu draws this line over "
        "the picture)"}},
      {4,
       2,
       1,
       ' ',
       0x0F,
       {"image 4 (04-position-menu), row 2, column 1: found ' ' in 0F, wanted a half block (▄ ▌ ▐ ▀) (the title bar "
        "has half-block edges)"}},
      // A form's placeholder in another colour: not one of the form colours, and not a placeholder.
      {5,
       6,
       49,
       0xFA,
       0x0C,
       {"image 5 (05-coder-form), row 6, column 49: found '·' in 0C, wanted '·' in 08 (the placeholders of a field, "
        "its exact length)",
        "image 5 (05-coder-form), row 6, column 49: found '·' in 0C, wanted attribute 03, 07, 08, 0B or 0F (the form "
        "rows are saved to the form file in five colours)"}},
      // One letter cut off in another colour reads as a typo.
      {11,
       2,
       10,
       'N',
       0x03,
       {"image 11 (11-closing), row 2, column 10: found 'N' in 03, wanted the colours of the word's first letter, or "
        "a new colour on every letter of a longer word (a word changes colour only between words or on every "
        "letter)"}},
      // The meaning of a label in dark grey, which is also a cut inside the word.
      {5,
       16,
       20,
       'c',
       0x08,
       {"image 5 (05-coder-form), row 16, column 20: found 'c' in 08, wanted a word of three letters or more in white "
        "or light grey (dark grey only on the short words and marks that end a label)",
        "image 5 (05-coder-form), row 16, column 21: found 'o' in 07, wanted the colours of the word's first letter, "
        "or "
        "a new colour on every letter of a longer word (a word changes colour only between words or on every "
        "letter)"}},
      {11,
       14,
       80,
       '*',
       0x0F,
       {"image 11 (11-closing), row 14, column 80: found '*' in 0F, wanted ' ' in 0F (the saved-forms summary and the "
        "cursor use rows 14 on)"}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> copy(screens::CatalogueImage(c.image).bytes + 6,
                              screens::CatalogueImage(c.image).bytes + 4006);
    uint8_t* cell = &copy[((c.row - 1) * 80 + c.column - 1) * 2];
    cell[0] = c.ch, cell[1] = c.attribute;
    screen_checks::Catalogue images = Stored();
    images[c.image - 1] = copy.data();
    std::vector<std::string> got;
    for (const screen_checks::BrokenCell& b : screen_checks::CheckCatalogue(images))
      got.push_back(screen_checks::Describe(b));
    EXPECT_EQ(got, c.broken) << "image " << c.image;
  }
}

// A form shares the main menu's title bar, so a new main-menu bar breaks every form.
TEST(ScreenImages, AChangedMainMenuBarIsReportedOnTheFormsThatShareIt) {
  std::vector<uint8_t> menu(screens::CatalogueImage(2).bytes + 6, screens::CatalogueImage(2).bytes + 4006);
  menu[(22 * 80 + 40) * 2] = 'Z';  // row 23, column 41
  screen_checks::Catalogue images = Stored();
  images[1] = menu.data();
  std::vector<int> reported;
  for (const screen_checks::BrokenCell& b : screen_checks::CheckCatalogue(images)) {
    EXPECT_EQ(b.row, 23);
    EXPECT_EQ(b.column, 41);
    reported.push_back(b.image);
  }
  std::vector<int> form_images;
  for (const forms::Position& p : forms::kPositions) form_images.push_back(p.image);
  EXPECT_EQ(reported, form_images);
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
    EXPECT_GE(screen_checks::Contrast(c.fg, c.bg), c.low) << c.fg << " on " << c.bg;
    EXPECT_LE(screen_checks::Contrast(c.fg, c.bg), c.high) << c.fg << " on " << c.bg;
  }
}

// Letters (which carry the words) read at least 4.5:1 outside the form rows; the slot
// checks hold the rule, this records the lowest contrast found.
TEST(ScreenImages, EveryLetterReadsAtLeast4point5To1) {
  double lowest = 21;
  for (int n = 1; n <= screens::kScreenCount; ++n) {
    const bool form = std::any_of(std::begin(forms::kPositions), std::end(forms::kPositions),
                                  [n](const forms::Position& p) { return p.image == n; });
    for (int row = 1; row <= 25; ++row) {
      if (form && row >= 4 && row <= 21) continue;
      for (int col = 1; col <= 80; ++col) {
        const uint8_t* cell = Cell(n, col, row);
        if (!screen_checks::TextCharacter(cell[0])) continue;
        const double contrast = screen_checks::Contrast(cell[1] & 0x0F, (cell[1] >> 4) & 0x07);
        lowest = std::min(lowest, contrast);
        EXPECT_GE(contrast, 4.5) << "image " << n << " at " << col << "," << row << ": '" << cell[0]
                                 << "' in attribute " << int{cell[1]};
      }
    }
  }
  RecordProperty("lowest_contrast", std::to_string(lowest));
}

}  // namespace
