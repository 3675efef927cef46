/*
 * Shows the position menu screen and loops on keys until Escape: extended keys move the highlight
 * through DrawMenu, and Enter runs the selected position's form, then shows the menu again.
 */
#include "forms/forms.h"
#include "platform/pc_keys.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "toolkit/screen.h"

namespace shell {

namespace {
const std::string kSideBlanks(8, ' ');
const std::string kLeftCap = "\xDD       ";
const std::string kRightCap = "       \xDE";

// Selection counts from 1, so item i sits on row 8 + i; every row is repainted plain first, then
// the selected row's caps and text are overwritten in highlight attributes.
void DrawMenu(uint8_t selection) {
  for (int i = 1; i <= forms::kPositionCount; ++i)
    toolkit::WriteAt(23, static_cast<uint8_t>(8 + i), 0x0F,
                     kSideBlanks + forms::kPositions[i - 1].menu_item + kSideBlanks);
  auto row = static_cast<uint8_t>(8 + selection);
  toolkit::WriteAt(23, row, 0x7F, kLeftCap);
  toolkit::WriteAt(31, row, 0x70, forms::kPositions[selection - 1].menu_item);
  toolkit::WriteAt(49, row, 0x78, kRightCap);
}
}  // namespace

void PositionMenu() {
  screens::ShowScreen(screens::PositionMenuScreen);
  bool leave = false, redraw = true;
  uint8_t selection = 1;
  while (!leave) {
    if (redraw) {
      DrawMenu(selection);
      redraw = false;
    }
    uint8_t key = toolkit::ReadKey();
    // A zero byte starts an extended key, whose scan code is the next ReadKey.
    if (key == 0) {
      if (toolkit::MoveBar(static_cast<pc::Scan>(toolkit::ReadKey()), selection, forms::kPositionCount)) redraw = true;
    } else if (key == pc::kEscape) {
      leave = true;
    } else if (key == pc::kEnter) {
      // PositionKind counts from 0, selection from 1.
      forms::RunForm(static_cast<forms::PositionKind>(selection - 1));
      screens::ShowScreen(screens::PositionMenuScreen);
      redraw = true;
    }
  }
}

}  // namespace shell
