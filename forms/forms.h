#pragma once
// The six application forms: one flow driven by a description per position.
#include <string>
#include <vector>

#include "shell/screens.h"

namespace forms {

// Every form field holds text.
struct FieldDeclaration {
  uint8_t column, row;
  std::string mask;
};

struct FormDescription {
  const shell::ScreenImage* image;
  bool choose_specialities;
  std::vector<FieldDeclaration> fields;
  std::string file_name;
  shell::PositionKind saved_entry;
};

const FormDescription& Description(shell::PositionKind position);

// The help line of the check-box step, with its colour codes.
extern const std::string SpecialityHelpLine;

// Runs the form of one position, from its image to the save question.
void RunForm(shell::PositionKind position);
// The check-box step of the coder, writer, artist and courier forms.
void ChooseSpecialities();

}  // namespace forms
