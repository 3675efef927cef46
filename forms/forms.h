#pragma once
// The six application forms: one flow driven by a description per position.
#include <array>
#include <string>
#include <vector>

#include "screens/screens.h"

namespace forms {

enum class PositionKind : uint8_t { Coder, Writer, Artist, Courier, DistributionSite, Headquarters };
constexpr int kPositionCount = 6;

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
