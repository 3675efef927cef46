/*
 * Turns the text of a BBS drop file into a Caller. ReadDropFile reads the whole file under a size
 * cap and passes it to ParseDropFile, which splits it into lines and picks the DOOR.SYS or
 * DOOR32.SYS parser from the first line and the line count. Each parser reads fixed zero-based
 * line indexes and fails when a line that must be a number is not. ReadDropFile puts the path in
 * front of any error.
 */
#include "frontends/door/drop_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace door {
namespace {

// Both formats are a few hundred bytes; anything much larger is not a drop file.
constexpr size_t kMaxDropFileBytes = 64 * 1024;
constexpr size_t kDoor32Lines = 11, kDoorSysLines = 52;

// A '\n' ends each line and one trailing '\r' is dropped, so CRLF and LF files read alike; a final
// newline adds no empty line, and empty text gives no lines.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// from_chars takes no leading '+' and fails on a value outside int, so "12x", "1 2", "" and
// "99999999999" all give nullopt.
std::optional<int> Number(std::string_view s) {
  s = Trim(s);
  int value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Accepts "COM1", "COM1:" or " COM12: "; "COM:" fails because nothing is left once the colon is
// dropped.
bool IsComPort(std::string_view s) {
  s = Trim(s);
  if (s.size() < 4 || s.substr(0, 3) != "COM") return false;
  s.remove_prefix(3);
  if (s.back() == ':') s.remove_suffix(1);
  return Number(s).has_value();
}

std::optional<Caller> ParseDoor32(const std::vector<std::string_view>& lines, std::string& error) {
  Caller c;
  auto comm = Number(lines[0]);
  auto socket = Number(lines[1]);
  auto minutes = Number(lines[8]);
  auto emulation = Number(lines[9]);
  auto node = Number(lines[10]);
  if (!socket || !minutes || !emulation || !node) {
    error = "DOOR32.SYS with a line that should be a number and is not";
    return std::nullopt;
  }
  if (*comm == 0) {
    c.comm = Caller::Comm::kLocal;
  } else if (*comm == 2) {
    c.comm = Caller::Comm::kTelnet;
    c.socket = *socket;
  } else {
    error = "DOOR32.SYS comm type " + std::to_string(*comm) + " (only 0, local, and 2, telnet, are served)";
    return std::nullopt;
  }
  c.bbs = Trim(lines[3]);
  c.handle = Trim(lines[6]);
  c.minutes_left = *minutes;
  c.node = *node;
  return c;
}

std::optional<Caller> ParseDoorSys(const std::vector<std::string_view>& lines, std::string& error) {
  Caller c;
  auto node = Number(lines[3]);
  auto minutes = Number(lines[18]);
  if (!node || !minutes) {
    error = "DOOR.SYS with a node or minutes-left line that is not a number";
    return std::nullopt;
  }
  c.comm = Caller::Comm::kLocal;
  c.node = *node;
  c.minutes_left = *minutes;
  c.handle = Trim(lines[35]);
  return c;
}

}  // namespace

std::optional<Caller> ParseDropFile(std::string_view text, std::string& error) {
  auto lines = Lines(text);
  // DOOR.SYS goes first because its first line, such as "COM1:", is not a number; any first line
  // from 0 to 9 then goes to ParseDoor32, which serves only 0 and 2.
  if (lines.size() >= kDoorSysLines && IsComPort(lines[0])) return ParseDoorSys(lines, error);
  auto comm = lines.empty() ? std::nullopt : Number(lines[0]);
  if (lines.size() >= kDoor32Lines && comm && *comm >= 0 && *comm <= 9) return ParseDoor32(lines, error);
  error = "not a drop file (neither DOOR32.SYS nor DOOR.SYS)";
  return std::nullopt;
}

std::optional<Caller> ReadDropFile(const std::string& path, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot read the drop file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the drop file " + path + ": " + std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    // The cap is checked after each append, so at most one buffer beyond 64 KiB is read before
    // giving up.
    if (text.size() > kMaxDropFileBytes) {
      close(fd);
      error = "the drop file " + path + " is too large to be one";
      return std::nullopt;
    }
  }
  close(fd);
  auto caller = ParseDropFile(text, error);
  if (!caller) error = path + ": " + error;
  return caller;
}

}  // namespace door
