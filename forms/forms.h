#pragma once
// The six application forms: one flow driven by a description per position.
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "screens/screens.h"

namespace forms {

enum class PositionKind : uint8_t { Coder, Writer, Artist, Courier, DistributionSite, Headquarters };

// One position that can be applied for. The texts are those its form image carries,
// where the screen checks look for them.
struct Position {
  PositionKind kind;
  const char* menu_item;        // exactly 18 characters, blanks included
  screens::ScreenNumber image;  // the form
  const char* file_name;        // where a saved form goes
  // A check-box form: the three specialities of rows 6 to 8, and the labels of rows 15
  // and 16 (from column 3); each of those two fields starts one blank after its label.
  std::array<const char*, 3> specialities;
  std::array<const char*, 2> labels;
  // A site form instead: the text of its ticked box on row 7.
  const char* site;
  constexpr bool CheckBoxes() const { return site == nullptr; }
};

// The catalogue of positions, in PositionKind order: the position menu's order and the
// closing summary's. A new position is a PositionKind, a row here and a form image.
inline constexpr Position kPositions[] = {
    {PositionKind::Coder,
     "CODER / PROGRAMMER",
     screens::kCoderFormScreen,
     "CODER.ANS",
     {"PPE CodeR", "EXE CodeR", "MaG CodeR"},
     {"Language(s) :", "Time you have to code :"},
     nullptr},
    {PositionKind::Writer,
     "  ARTICLE WRITER  ",
     screens::kWriterFormScreen,
     "WRITER.ANS",
     {"PREVIEWER", "SCENE WRITER", "DOX & CHEATS"},
     {"Favorite Subjects :", "Time you have to write :"},
     nullptr},
    {PositionKind::Artist,
     "GFX / MUSIC ARTIST",
     screens::kArtistFormScreen,
     "ARTIST.ANS",
     {"VGA GFX ARTIST", "ANSI GFX ARTIST", "MUSIC COMPOSER"},
     {"Favorite Style :", "Time you have to compose :"},
     nullptr},
    {PositionKind::Courier,
     "   COURIER DUDE   ",
     screens::kCourierFormScreen,
     "COURIER.ANS",
     {"INBOUND COURIER", "OUTBOUND COURIER", "ZONAL COURIER"},
     {"Favorite BBS :", "Time you have to trade :"},
     nullptr},
    {PositionKind::DistributionSite,
     " DISTRIBUTION SITE",
     screens::kDistSiteFormScreen,
     "DISTSITE.ANS",
     {},
     {},
     "DISTRIBUTION SITE"},
    {PositionKind::Headquarters,
     "   HEADQUARTERS   ",
     screens::kHeadquartersFormScreen,
     "HQ.ANS",
     {},
     {},
     "HEADQUARTERS SITE"},
};
constexpr int kPositionCount = static_cast<int>(std::size(kPositions));
static_assert(
    [] {
      for (int i = 0; i < kPositionCount; ++i) {
        const Position& p = kPositions[i];
        if (static_cast<int>(p.kind) != i || std::char_traits<char>::length(p.menu_item) != 18) return false;
        if (p.CheckBoxes() && !(p.specialities[2] && p.labels[1])) return false;
      }
      return true;
    }(),
    "each position in its PositionKind's place, with an 18-character menu item and, on a check-box form, its "
    "specialities and labels");
constexpr const Position& PositionOf(PositionKind kind) { return kPositions[static_cast<int>(kind)]; }

// Which forms were saved in this run, for the closing summary.
extern std::array<bool, kPositionCount> FormSaved;

// Every form field holds text.
struct FieldDeclaration {
  uint8_t column, row;
  std::string mask;
};

struct FormDescription {
  const screens::ScreenImage* image;
  bool choose_specialities;
  std::vector<FieldDeclaration> fields;
  std::string file_name;
  PositionKind saved_entry;
};

const FormDescription& Description(PositionKind position);

// The help line of the check-box step, with its colour codes.
extern const std::string SpecialityHelpLine;

// Runs the form of one position, from its image to the save question.
void RunForm(PositionKind position);
// The check-box step of the coder, writer, artist and courier forms.
void ChooseSpecialities();

}  // namespace forms
