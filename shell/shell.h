#pragma once
// The application shell's menus: entry, main menu, position menu, pause prompt.

namespace shell {

void PausePrompt();
void PositionMenu();

// The program from start-up to its orderly end (status 0).
void RunProgram();

}  // namespace shell
