// quarvel-vga: the program in a window that looks like the VGA text screen.
#include "frontends/window/window.h"
#include "platform/sound_device.h"
#include "shell/shell.h"

int main() {
  window::Window window;
  sound::OpenOutput();  // without a sound device the program runs silently
  return window.Run(shell::RunProgram);
}
