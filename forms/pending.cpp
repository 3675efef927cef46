// Temporary until the field module, the form flow and the ANSI writer land.
#include "forms/ansi_writer.h"
#include "forms/forms.h"
#include "toolkit/fields.h"

namespace toolkit {
void InitFieldUnit() {}
}  // namespace toolkit

namespace forms {
AnsiColourState AnsiState;
void ResetAnsiColourState() { AnsiState = {0, false, false}; }
void RunForm(shell::PositionKind) {}
}  // namespace forms
