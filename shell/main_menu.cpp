/*
 * Runs the program from start-up through the three-item main menu to the closing screen.
 * RunProgram calls StartUp, which starts the units, fills the song table, plays a random song and
 * shows the title and then the main menu; it then loops, drawing the menu when g_menu.redraw is
 * set and acting on one key per pass. Entering the position menu or the info screen returns to a
 * fresh main-menu screen and asks for a redraw. ShutDown shows the closing screen, lists the saved
 * forms and restores the console before Terminate.
 */
#include "forms/ansi_writer.h"
#include "forms/forms.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "presentation/music.h"
#include "presentation/palette.h"
#include "screens/screens.h"
#include "shell/shell.h"
#include "toolkit/fields.h"
#include "toolkit/screen.h"

namespace shell {

namespace {

// 0xAD is the inverted exclamation mark.
const std::string kItems[3] = {
    "APPLY 4  THa qUaRvEl CrEW",
    "   InFo AbOuT qUaRvEl    ",
    " Ex\xADT AppLiCaTioN CeNTeR ",
};
const std::string kSideBlanks = "    ";
const std::string kLeftCap = "\xDD   ";
const std::string kRightCap = "   \xDE";
const std::string kSummaryTitle = "cALL oNE oF tHESE HQs 2 dELIVER tHE fORM(s)";

// The main menu's state; each run of the program starts it over.
struct MainMenu {
  uint8_t selection = 1;
  bool exit = false;
  bool redraw = true;
};
MainMenu g_menu;

void DrawMenu() {
  // Every item is drawn plain at rows 9-11, each 4 + 25 + 4 = 33 columns from column 24; the
  // selected row is then overdrawn.
  for (int i = 1; i <= 3; ++i)
    toolkit::WriteAt(24, static_cast<uint8_t>(8 + i), 0x0F, kSideBlanks + kItems[i - 1] + kSideBlanks);
  auto row = static_cast<uint8_t>(8 + g_menu.selection);
  // The caps at columns 24 and 53 frame the item at 28 to 52 in the bar's colours.
  toolkit::WriteAt(24, row, 0x7F, kLeftCap);
  toolkit::WriteAt(28, row, 0x70, kItems[g_menu.selection - 1]);
  toolkit::WriteAt(53, row, 0x78, kRightCap);
}

void StartUp() {
  toolkit::InitScreenUnit();
  toolkit::InitFieldUnit();
  // Each save resets the colour writer too; this is its place in the start-up order.
  forms::ResetAnsiColourState();
  presentation::InitPaletteUnit();

  screens::BlackPalette.fill(0);
  presentation::ReadPalette(screens::StartupPalette);
  // The start-up palette goes to black before the title is copied, so the title only fades in.
  presentation::FadeOut(screens::StartupPalette);
  const uint32_t seed = pc::TimeOfDaySeed();
  forms::FormSaved.fill(false);
  presentation::FillSongTable();
  // The table must be filled first, since the random number indexes it from 1.
  presentation::PlaySong(presentation::SongTable[presentation::RandomSongNumber(seed)]);
  toolkit::SetCursorShape(pc::kCursorHidden);
  presentation::SetPalette(screens::BlackPalette);
  screens::CopyScreen(screens::TitleScreen);
  presentation::FadeIn(screens::StartupPalette);
  PausePrompt();
  screens::ShowScreen(screens::MainMenuScreen);
}

void ActOnKey() {
  switch (toolkit::ReadKey()) {
    case 0: {
      // A zero byte marks an extended key whose scan code is the next byte read.
      auto scan = static_cast<pc::Scan>(toolkit::ReadKey());
      if (toolkit::MoveBar(scan, g_menu.selection, 3)) {
        g_menu.redraw = true;
      } else if (scan >= pc::Scan::kF1 && scan <= pc::Scan::kF10) {
        presentation::StopMusic();
        // F1 plays song 1 and F10 song 10; music.h asserts there are at least ten.
        presentation::PlaySong(presentation::SongTable[1 + static_cast<int>(scan) - static_cast<int>(pc::Scan::kF1)]);
      }
      break;
    }
    case pc::kEscape: g_menu.exit = true; break;
    case pc::kEnter:
      if (g_menu.selection == 1) {
        PositionMenu();
        screens::ShowScreen(screens::MainMenuScreen);
        g_menu.redraw = true;
      } else if (g_menu.selection == 2) {
        screens::ShowScreen(screens::InfoScreen);
        PausePrompt();
        screens::ShowScreen(screens::MainMenuScreen);
        g_menu.redraw = true;
      } else {
        // Selection 3, the exit item, ends the loop like Escape.
        g_menu.exit = true;
      }
      break;
    default: break;
  }
}

void ShutDown() {
  presentation::FadeOutMusic();
  screens::ShowScreen(screens::ClosingScreen);
  presentation::SetPalette(screens::StartupPalette);
  presentation::StopMusic();
  bool any = false;
  // The summary appears only when at least one form was saved this run.
  for (bool saved : forms::FormSaved) any = any || saved;
  if (any) {
    pc::ConsoleAttribute() = 15;
    pc::ConsoleGoto(1, 14);
    // The title is centred on row 14, and the saved forms' file names follow from row 15 in
    // catalogue order.
    pc::ConsoleWrite(toolkit::PadCentre(kSummaryTitle, 80, ' '));
    pc::ConsoleGoto(1, 15);
    pc::ConsoleAttribute() = 14;
    for (int k = 0; k < forms::kPositionCount; ++k)
      if (forms::FormSaved[static_cast<size_t>(k)])
        pc::ConsoleWriteLine(toolkit::PadCentre(forms::kPositions[k].file_name, 79, ' '));
  }
  pc::ConsoleGoto(1, 23);
  pc::ConsoleAttribute() = 7;
  // The underline cursor comes back for the shell after the hidden one of the menus.
  toolkit::SetCursorShape(pc::kCursorUnderline);
}

}  // namespace

void RunProgram() {
  pc::ConsoleInit();
  StartUp();
  // Reset after StartUp, so each run starts on item 1 with a redraw pending.
  g_menu = {};
  while (!g_menu.exit) {
    if (g_menu.redraw) {
      DrawMenu();
      g_menu.redraw = false;
    }
    ActOnKey();
  }
  ShutDown();
  pc::Terminate(0);
}

}  // namespace shell
