// The six form pictures: the cells the form flow and the saved files rely on.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "shell/shell.h"
#include "tests/image_cells.h"

namespace {

using shell::PositionKind;

constexpr int kMainMenu = 2;
constexpr char kDot = static_cast<char>(0xFA);

using imagetest::Cell;
using imagetest::Text;

struct Label {
  int column, row;
  std::string text;
};

// Texts every form picture prints.
const std::vector<Label> kEveryForm = {
    {8, 4, "PoSiTioN(z)"},
    {42, 4, "PeRSoNaL iNFoRMaTioN"},
    {41, 6, "Alias :"},
    {37, 7, "Real Name :"},
    {43, 8, "Age :"},
    {3, 10, "Group Affiliations :"},
    {3, 11, "City, Province :"},
    {48, 11, "Country :"},
    {3, 12, "Voice Phone # :"},
    {37, 12, "Data Phone # :"},
    {3, 14, "Earlier Experiences :"},
    {3, 17, "Give me some info about yourself :"},
};

struct FormCase {
  PositionKind position;
  int image;
  std::vector<Label> labels;  // besides kEveryForm
  bool check_boxes;           // "[ ]" on rows 6 to 8; otherwise the ticked box is drawn on row 7
};

// Speciality labels from column 7 of rows 6 to 8, then the labels of rows 15 and 16.
std::vector<Label> Speciality(const char* row6, const char* row7, const char* row8, const char* label10,
                              const char* label11) {
  return {{7, 6, row6},     {7, 7, row7},     {7, 8, row8},
          {3, 15, label10}, {3, 16, label11}, {53, 16, "How good are you [?/10]"}};
}

std::vector<Label> Site(const char* position) {
  return {{3, 7, std::string("[\xFE] ") + position},
          {3, 15, "HD SPACE :"},
          {3, 16, "Time Open : ["},
          {18, 16, "/"},
          {21, 16, "]"},
          {24, 16, "SpeeD :"},
          {40, 16, "0-? Day import :"}};
}

const FormCase kForms[] = {
    {PositionKind::Coder, 5,
     Speciality("PPE CodeR", "EXE CodeR", "MaG CodeR", "Language(s) :", "Time you have to code :"), true},
    {PositionKind::Writer, 6,
     Speciality("PREVIEWER", "SCENE WRITER", "DOX & CHEATS", "Favorite Subjects :", "Time you have to write :"), true},
    {PositionKind::Artist, 7,
     Speciality("VGA GFX ARTIST", "ANSI GFX ARTIST", "MUSIC COMPOSER",
                "Favorite Style :", "Time you have to compose :"),
     true},
    {PositionKind::Courier, 8,
     Speciality("INBOUND COURIER", "OUTBOUND COURIER", "ZONAL COURIER", "Favorite BBS :", "Time you have to trade :"),
     true},
    {PositionKind::DistributionSite, 9, Site("DISTRIBUTION SITE"), false},
    {PositionKind::Headquarters, 10, Site("HEADQUARTERS SITE"), false},
};

TEST(FormScreens, EachFormIsShownWithItsOwnPicture) {
  for (const FormCase& f : kForms)
    EXPECT_EQ(forms::Description(f.position).image, &shell::CatalogueImage(f.image)) << "image " << f.image;
}

TEST(FormScreens, LabelsAndHeadingsStandInTheirCells) {
  for (const FormCase& f : kForms) {
    std::vector<Label> labels = kEveryForm;
    labels.insert(labels.end(), f.labels.begin(), f.labels.end());
    for (const Label& l : labels)
      EXPECT_EQ(Text(f.image, l.column, l.row, static_cast<int>(l.text.size())), l.text)
          << "image " << f.image << " at " << l.column << "," << l.row;
  }
}

TEST(FormScreens, SpecialityBoxesOrTheTickedPositionBox) {
  for (const FormCase& f : kForms) {
    for (int row = 6; row <= 8; ++row) {
      if (f.check_boxes) {
        EXPECT_EQ(Text(f.image, 3, row, 4), "[ ] ") << "image " << f.image << " row " << row;
      } else if (row != 7) {
        // The left panel between its frame lines is empty.
        EXPECT_EQ(Text(f.image, 2, row, 23), std::string(23, ' ')) << "image " << f.image << " row " << row;
      }
    }
  }
}

// Every declared field shows as dark grey placeholders of exactly its length, except
// the rating digit, which covers the "?" of "[?/10]".
TEST(FormScreens, EveryFieldPositionIsARunOfPlaceholders) {
  for (const FormCase& f : kForms) {
    const auto& fields = forms::Description(f.position).fields;
    ASSERT_EQ(fields.size(), f.check_boxes ? 16u : 18u);
    for (const forms::FieldDeclaration& d : fields) {
      const int length = static_cast<int>(d.mask.size());
      const std::string where =
          "image " + std::to_string(f.image) + " field at " + std::to_string(d.column) + "," + std::to_string(d.row);
      if (f.check_boxes && d.column == 71 && d.row == 16) {
        EXPECT_EQ(Text(f.image, 71, 16, 1), "?") << where;
        continue;
      }
      EXPECT_EQ(Text(f.image, d.column, d.row, length), std::string(static_cast<size_t>(length), kDot)) << where;
      for (int i = 0; i < length; ++i) EXPECT_EQ(Cell(f.image, d.column + i, d.row)[1], 0x08) << where << " +" << i;
      EXPECT_NE(Text(f.image, d.column - 1, d.row, 1)[0], kDot) << where << ": the run starts earlier";
      if (d.column + length <= 80) {
        EXPECT_NE(Text(f.image, d.column + length, d.row, 1)[0], kDot) << where << ": the run goes on";
      }
    }
  }
}

TEST(FormScreens, FormAreaUsesOnlyTheFiveColoursAndLeavesColumn80Blank) {
  const std::set<uint8_t> allowed = {0x03, 0x07, 0x08, 0x0B, 0x0F};
  for (const FormCase& f : kForms)
    for (int row = 4; row <= 21; ++row) {
      for (int col = 1; col <= 80; ++col)
        EXPECT_TRUE(allowed.count(Cell(f.image, col, row)[1]))
            << "image " << f.image << " at " << col << "," << row << ": attribute " << int{Cell(f.image, col, row)[1]};
      EXPECT_EQ(Cell(f.image, 80, row)[0], ' ') << "image " << f.image << " row " << row;
    }
}

bool HalfBlock(uint8_t ch) { return ch >= 0xDC && ch <= 0xDF; }

TEST(FormScreens, FrameEdgesDividersAndTheDottedClose) {
  for (const FormCase& f : kForms) {
    const std::string at = "image " + std::to_string(f.image);
    for (int col : {1, 25, 26, 79}) EXPECT_TRUE(HalfBlock(Cell(f.image, col, 4)[0])) << at << " row 4 col " << col;
    // Frame lines beside the two panels and down both sides; boxes and dividers across.
    for (int row = 5; row <= 8; ++row)
      for (int col : {1, 25, 26, 79}) EXPECT_NE(Cell(f.image, col, row)[0], ' ') << at << " " << col << "," << row;
    for (int row : {5, 9, 13})
      for (int col = 1; col <= 79; ++col) EXPECT_NE(Cell(f.image, col, row)[0], ' ') << at << " " << col << "," << row;
    for (int row = 10; row <= 18; ++row)
      for (int col : {1, 79}) EXPECT_NE(Cell(f.image, col, row)[0], ' ') << at << " " << col << "," << row;
    // Rows 19 and 20: the side lines are single dots.
    for (int row : {19, 20})
      for (int col : {1, 79}) {
        uint8_t ch = Cell(f.image, col, row)[0];
        EXPECT_TRUE(ch == 0xF9 || ch == 0xFA) << at << " " << col << "," << row;
      }
    // Row 21: nothing but placeholder dots in about every second column.
    int dots = 0;
    for (int col = 1; col <= 80; ++col) {
      uint8_t ch = Cell(f.image, col, 21)[0];
      EXPECT_TRUE(ch == 0xFA || ch == ' ') << at << " row 21 col " << col;
      dots += ch == 0xFA;
    }
    EXPECT_GE(dots, 35) << at;
  }
}

// The forms share the menus' title bar and footer: only the words on row 2 differ.
TEST(FormScreens, TitleBarAndFooterAreTheMainMenus) {
  for (const FormCase& f : kForms)
    for (int row : {1, 2, 3, 22, 23, 24, 25})
      for (int col = 1; col <= 80; ++col) {
        if (row == 2 && col > 1 && col < 79) continue;
        for (int byte = 0; byte < 2; ++byte)
          EXPECT_EQ(Cell(f.image, col, row)[byte], Cell(kMainMenu, col, row)[byte])
              << "image " << f.image << " at " << col << "," << row << ": redraw the form from the main menu's bar";
      }
}

}  // namespace
