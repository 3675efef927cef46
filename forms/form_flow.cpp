/*
 * Runs one application form: shows its image, lets a check-box form tick its specialities,
 * declares the text fields over buffers that live only for this run, runs the field editor and, on
 * a yes, writes the screen's form area to the position's file. ChooseSpecialities draws its boxes
 * on rows 6 to 8 and its help line on row 25, which it clears when done. RunForm calls it before
 * declaring the fields.
 */
#include <array>

#include "forms/ansi_writer.h"
#include "forms/forms.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "toolkit/ask_key.h"
#include "toolkit/colour_text.h"
#include "toolkit/fields.h"
#include "toolkit/screen.h"

namespace forms {

// Indexed by PositionKind. An entry is set only once SaveFormAsAnsi returns, because a failed save
// ends the program.
std::array<bool, kPositionCount> FormSaved;

const std::string SpecialityHelpLine =
    std::string(19, ' ') + "@X7F\xDD @X7E\x18\x19 @X70Move  @X7ESPACE @X70Toggle  @X7EENTER @X70Continue @X78\xDE";

namespace {

constexpr uint8_t kTick = 0xFE;
constexpr uint8_t kBoxAttribute = 8, kCurrentBoxAttribute = 14, kTickAttribute = 11;
// Sized for the site forms' 18 fields; a check-box form uses 16.
constexpr int kMaxFields = 18;

// Box i (1 to 3) sits on row 5 + i. The boxes are drawn plain, then the current one highlighted,
// and the ticks go in column 4 last, so the highlighted blank never covers a tick.
void DrawBoxes(uint8_t current, const std::array<bool, 3>& ticked) {
  for (int i = 1; i <= 3; ++i) toolkit::WriteAt(3, static_cast<uint8_t>(5 + i), kBoxAttribute, "[ ]");
  toolkit::WriteAt(3, static_cast<uint8_t>(5 + current), kCurrentBoxAttribute, "[ ]");
  for (int i = 1; i <= 3; ++i)
    if (ticked[static_cast<size_t>(i - 1)])
      toolkit::WriteAt(4, static_cast<uint8_t>(5 + i), kTickAttribute, std::string(1, static_cast<char>(kTick)));
}

}  // namespace

void ChooseSpecialities() {
  uint8_t current = 1, ticks = 0;
  std::array<bool, 3> ticked{};
  bool redraw = true, done = false;
  pc::ConsoleGoto(1, 25);
  toolkit::WriteColourCoded(SpecialityHelpLine);
  while (!done) {
    if (redraw) {
      DrawBoxes(current, ticked);
      redraw = false;
    }
    switch (toolkit::ReadKey()) {
      // A zero key is an extended key whose scan code follows; the boxes are redrawn only when
      // MoveBar returns true.
      case 0:
        if (toolkit::MoveBar(static_cast<pc::Scan>(toolkit::ReadKey()), current, 3)) redraw = true;
        break;
      case ' ': {
        bool& tick = ticked[current - 1u];
        tick = !tick;
        // A tick is cleared only where one was set, so ticks is at least 1 before this decrement
        // and cannot wrap below zero.
        ticks = static_cast<uint8_t>(tick ? ticks + 1 : ticks - 1);
        redraw = true;
        break;
      }
      // Enter is ignored until at least one box is ticked.
      case pc::kEnter: done = ticks > 0; break;
      default: break;
    }
  }
  // The middle cell keeps its tick, or the blank of the current box.
  toolkit::WriteAt(3, static_cast<uint8_t>(5 + current), kBoxAttribute, "[");
  toolkit::WriteAt(5, static_cast<uint8_t>(5 + current), kBoxAttribute, "]");
  pc::ConsoleGoto(1, 25);
  pc::ConsoleAttribute() = 7;
  pc::ConsoleClearToEol();
}

void RunForm(PositionKind position) {
  const FormDescription& form = Description(position);
  // Only the screen carries what is typed to the file; the buffers die with the run.
  std::array<std::string, kMaxFields> buffers{};
  screens::ShowScreen(*form.image);
  if (form.choose_specialities) ChooseSpecialities();
  toolkit::SetCursorShape(pc::kCursorUnderline);
  // Field i gets buffer i, and the buffer count caps how many fields are declared.
  for (size_t i = 0; i < form.fields.size() && i < buffers.size(); ++i) {
    const FieldDeclaration& field = form.fields[i];
    toolkit::DeclareField(field.column, field.row, &buffers[i], field.mask, 's');
  }
  toolkit::EditFields();
  toolkit::SetCursorShape(pc::kCursorHidden);
  static const toolkit::CharSet kAnswers = toolkit::MakeCharSet("NYny");
  if (toolkit::UpCase(toolkit::AskKey(30, 25, 14, 15, "Save this form (Y/n) : ", kAnswers, 'Y')) == 'Y') {
    SaveFormAsAnsi(form.file_name);
    FormSaved[static_cast<size_t>(form.saved_entry)] = true;
  }
}

}  // namespace forms
