#pragma once
// The door front end: the emulated PC shown to one caller on a BBS connection, a
// telnet socket or the door's standard input and output, as a BBS client shows
// it: code page 437, 16 colours, no query that waits for an answer.
//
// A caller's limits end the session cleanly with a notice on the last line: the
// time the BBS left them and the idle limit. A connection that drops (end of input,
// a failed write, SIGHUP) or stops reading for kStalledWriteMillis ends it at once.
#include <cstdint>
#include <string>

namespace terminal {
struct Profile;
}

namespace door {

// How a BBS client is drawn to and read: the terminal profile of every caller.
const terminal::Profile& CallerProfile();

// The exit status of a session ended by the caller's time or the idle limit.
constexpr int kLimitStatus = 124;
constexpr int kStalledWriteMillis = 30000;

struct Connection {
  int in_fd = 0, out_fd = 1;
  bool telnet = false;                 // speaks telnet: a greeting, commands skipped, 0xFF doubled
  uint64_t time_left_us = UINT64_MAX;  // from the drop file
  uint64_t idle_limit_us = 5ull * 60 * 1000000;
  int stalled_write_ms = kStalledWriteMillis;
};

// True when fd is an open stream socket.
bool IsSocket(int fd);

// Installs the front end on the connection. False, with the reason in error, when
// it cannot be set up.
bool Open(const Connection& connection, std::string& error);
// Undone what Open changed; End runs it on every way out.
void Close();

struct Stats {
  uint64_t bytes_written;
  uint64_t frames;  // presents that sent something
};
Stats CurrentStats();

}  // namespace door
