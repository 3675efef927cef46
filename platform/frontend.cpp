/*
 * Shared helpers for front ends: clock readings, a deadline-based ppoll, a runner that turns a
 * ProgramEnded throw into a status, and a self-pipe that turns caught signals into bytes.
 * g_signals holds the pipe and each replaced handler for CatchSignals, TakeSignal and
 * ReleaseSignals.
 */
#include "platform/frontend.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "platform/pc.h"

namespace pc {
namespace {

struct CaughtSignal {
  int signal;
  struct sigaction old;
};

struct SignalState {
  int pipe[2] = {-1, -1};
  std::vector<CaughtSignal> caught;
};
SignalState g_signals;

void OnSignal(int signal) {
  // write may change errno, and the interrupted code may be about to read it.
  int saved = errno;
  auto byte = static_cast<char>(signal);
  // The pipe is non-blocking, so when it is full the byte is dropped rather than the handler
  // blocking.
  [[maybe_unused]] ssize_t n = write(g_signals.pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

uint64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

int PollUntil(pollfd* fds, unsigned long count, uint64_t deadline, uint64_t now) {
  if (deadline == UINT64_MAX) return ppoll(fds, count, nullptr, nullptr);
  uint64_t us = deadline > now ? deadline - now : 0;
  // Microseconds become a timespec: 1,500,000 µs is 1 s and 500,000,000 ns. A deadline already
  // past gives a zero timeout, so ppoll only checks.
  timespec timeout{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
  return ppoll(fds, count, &timeout, nullptr);
}

uint32_t LocalTimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  // Example: 13:05:07 and 450 ms gives ((13 * 60 + 5) * 60 + 7) * 100 + 45 = 4,710,745.
  return static_cast<uint32_t>(((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 + ts.tv_nsec / 10000000);
}

int RunToEnd(const std::function<void()>& program) {
  try {
    program();
  } catch (const ProgramEnded& e) {
    return e.status;
  }
  return 0;
}

bool CatchSignals(std::initializer_list<int> extra) {
  // Undoes any earlier catch first, so a second call neither leaks a pipe nor records OnSignal as
  // the old handler.
  ReleaseSignals();
  if (pipe2(g_signals.pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnSignal;
  std::vector<int> signals = {SIGINT, SIGTERM, SIGHUP};
  signals.insert(signals.end(), extra);
  for (int signal : signals) {
    CaughtSignal c{signal, {}};
    sigaction(signal, &sa, &c.old);
    g_signals.caught.push_back(c);
  }
  return true;
}

void ReleaseSignals() {
  for (const CaughtSignal& c : g_signals.caught) sigaction(c.signal, &c.old, nullptr);
  g_signals.caught.clear();
  for (int& fd : g_signals.pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int SignalFd() { return g_signals.pipe[0]; }

int TakeSignal() {
  char byte;
  if (g_signals.pipe[0] < 0 || read(g_signals.pipe[0], &byte, 1) != 1) return 0;
  return static_cast<unsigned char>(byte);
}

bool ActOnSignal(int signal) {
  switch (signal) {
    case SIGINT: CtrlBreak(); return true;
    case SIGTERM:
    // Terminate ends in End or std::exit, so SIGTERM and SIGHUP never reach the default.
    case SIGHUP: Terminate(128 + signal);
    default: return false;
  }
}

}  // namespace pc
