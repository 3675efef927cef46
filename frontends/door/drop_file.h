#pragma once
// Who is calling, as the BBS tells a door: a drop file in one of the two formats
// BBSes write, told apart by its content, not its name.
//
//   DOOR32.SYS  11 lines: comm type (0 local, 2 telnet socket), socket handle, baud,
//               BBS name, user record, real name, handle, security, minutes left,
//               emulation, node.
//   DOOR.SYS    52 lines: "COMn:" first, node on line 4, minutes left on line 19,
//               handle on line 36. The door talks on standard input and output.
//
// The emulation and screen length are not kept: the program is ANSI art at 80x25
// whatever the caller set, and a telnet client may still report its size.
//
// Only what the door needs is kept: no real name, phone or password leaves the parser.
#include <optional>
#include <string>
#include <string_view>

namespace door {

struct Caller {
  enum class Comm { kLocal, kTelnet } comm = Comm::kLocal;
  int socket = -1;  // kTelnet: the inherited descriptor
  std::string bbs;
  std::string handle;  // as the BBS gave it: untrusted
  int minutes_left = 0;
  int node = 0;
};

// The caller from a drop file's text; nullopt with the reason in error.
std::optional<Caller> ParseDropFile(std::string_view text, std::string& error);

// The drop file at path, at most 64 KiB of it; nullopt with the reason in error.
std::optional<Caller> ReadDropFile(const std::string& path, std::string& error);

}  // namespace door
