#pragma once
// What a front end gives the emulated PC: a clock, a way to show the machine, and keys.
#include <cstdint>

namespace pc {

class Frontend {
 public:
  virtual ~Frontend() = default;
  // Monotonic microseconds; real or virtual time.
  virtual uint64_t Now() = 0;
  // Hundredths of a second since midnight, for the random seed.
  virtual uint32_t TimeOfDay() = 0;
  // Shows what changed in the cells, the DAC and the cursor since the last call.
  virtual void Present() = 0;
  // Blocks until 'until' (Now() units) or until input arrives, whichever is first,
  // and pushes any keys into the BIOS buffer (PushKey, CtrlBreak). until == UINT64_MAX
  // waits for input alone.
  virtual void Wait(uint64_t until) = 0;
  // The keyboard lamps follow the status byte's bits 4-6.
  virtual void SetLamps(uint8_t /*flags*/) {}
  virtual void Bell() {}
  // Restores what the front end changed and ends the program; never returns.
  [[noreturn]] virtual void End(int status) = 0;
};

void InstallFrontend(Frontend* frontend);
Frontend* CurrentFrontend();

}  // namespace pc
