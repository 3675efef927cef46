#pragma once
// What a front end gives the emulated PC: a clock, a way to show the machine, and
// keys; and what every front end shares, so that they agree on time, on the end of
// the program and on signals.
//
//   Time     Now() is microseconds on a monotonic clock since the front end opened
//            (Clock; virtual in tests). TimeOfDay() is hundredths of a second since
//            local midnight, as the DOS clock counts (LocalTimeOfDay).
//   The end  End(status) restores what the front end changed and throws
//            ProgramEnded{status}; the front end's Run, or its main, gets the status
//            back from RunToEnd and returns it. (The web page, built without
//            exceptions, hands the status to the page and keeps the last screen.)
//   Signals  CatchSignals turns signals into bytes on a pipe; the front end's Wait
//            takes them (TakeSignal, or poll SignalFd) and ActOnSignal gives them
//            their one meaning: SIGINT is a Ctrl-Break, SIGTERM and SIGHUP end the
//            program with status 128 + the signal.
#include <poll.h>

#include <cstdint>
#include <functional>
#include <initializer_list>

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
  // Restores what the front end changed and reports the end (see above); never returns.
  [[noreturn]] virtual void End(int status) = 0;
};

void InstallFrontend(Frontend* frontend);
Frontend* CurrentFrontend();

// ---- Time ----------------------------------------------------------------------

uint64_t MonotonicNanos();
// Microseconds since it was made (or restarted): a real front end's Now().
class Clock {
 public:
  void Restart() { start_ns_ = MonotonicNanos(); }
  uint64_t Micros() const { return (MonotonicNanos() - start_ns_) / 1000; }

 private:
  uint64_t start_ns_ = MonotonicNanos();
};
// Hundredths of a second since local midnight: a real front end's TimeOfDay().
uint32_t LocalTimeOfDay();
// Polls fds (as ppoll) until input or the deadline (Now() units; UINT64_MAX: no
// deadline): the wait of a front end that reads a descriptor.
int PollUntil(pollfd* fds, unsigned long count, uint64_t deadline, uint64_t now);

// ---- The end -------------------------------------------------------------------

struct ProgramEnded {
  int status;
};
// Runs program until it ends: 0 when it returns, the status End was given otherwise.
int RunToEnd(const std::function<void()>& program);

// ---- Signals -------------------------------------------------------------------

// Catches SIGINT, SIGTERM, SIGHUP and the extra signals; each one caught writes its
// number to a pipe, and nothing else runs in the handler. False when no pipe could
// be made. ReleaseSignals puts the earlier handlers back.
bool CatchSignals(std::initializer_list<int> extra = {});
void ReleaseSignals();
// The pipe's reading end, to poll beside the front end's own input; -1 when not caught.
int SignalFd();
// The next signal caught, 0 when none is waiting; never blocks.
int TakeSignal();
// SIGINT: a Ctrl-Break, and true (the program has input). SIGTERM and SIGHUP:
// Terminate(128 + signal). Any other signal is the front end's own: false.
bool ActOnSignal(int signal);

}  // namespace pc
