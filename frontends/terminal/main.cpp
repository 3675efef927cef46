// quarvel-apply: the program on the terminal it was started in.
#include <cstdio>
#include <string>

#include "frontends/terminal/terminal.h"
#include "platform/frontend.h"
#include "platform/pc.h"
#include "platform/sound_device.h"
#include "shell/command_line.h"
#include "shell/shell.h"

int main(int argc, char** argv) {
  if (int status = command_line::Handle(argc, argv, command_line::kTerminalProgram); status != command_line::kRun)
    return status;
  pc::Reset();
  std::string error;
  if (!terminal::Open(terminal::OptionsFromEnvironment(), error)) {
    std::fprintf(stderr, "quarvel-apply: %s\n", error.c_str());
    return 1;
  }
  return pc::RunToEnd([] {
    sound::StartOutput();  // without a sound device the program runs silently
    shell::RunProgram();
  });
}
