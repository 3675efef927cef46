// quarvel-vga: the program in a window that looks like the VGA text screen.
#include "frontends/window/window.h"
#include "platform/sound_device.h"
#include "shell/command_line.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  if (int status = command_line::Handle(argc, argv, command_line::kWindowProgram); status != command_line::kRun)
    return status;
  sound::LaunchNoSessionBus();
  window::Window window;
  // The sound opens once the window is up: SDL's subsystems are made one at a time.
  return window.Run([] {
    sound::StartOutput();  // without a sound device the program runs silently
    shell::RunProgram();
  });
}
