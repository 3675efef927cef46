#pragma once
// The telnet layer of a caller's connection: what the caller's client sends, with
// its commands taken out, and what we send, with the command byte escaped.
#include <cstdint>
#include <string>
#include <string_view>

namespace door::telnet {

inline constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
inline constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;

// Character mode with no local echo (we echo, by drawing), binary both ways, and the
// window size if the client will tell it.
// (A view with its length: the option BINARY is a NUL byte.)
inline constexpr char kGreetingBytes[] =
    "\xff\xfb\x01"   // WILL ECHO
    "\xff\xfb\x03"   // WILL SUPPRESS-GO-AHEAD
    "\xff\xfb\x00"   // WILL BINARY
    "\xff\xfd\x00"   // DO BINARY
    "\xff\xfd\x1f";  // DO NAWS
inline constexpr std::string_view kGreeting{kGreetingBytes, sizeof kGreetingBytes - 1};

// Appends data to out with every 0xFF doubled, as telnet sends the byte itself.
void AppendEscaped(std::string_view data, std::string& out);

class Reader {
 public:
  // Appends the caller's data bytes in 'bytes' to out. Commands and negotiations are
  // skipped, a doubled 0xFF is one 0xFF, and CR NUL and CR LF are one CR (Enter).
  void Feed(std::string_view bytes, std::string& out);
  // The window size the client last reported (0 until it does).
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // True once after a new window size arrived.
  bool TakeResized() {
    bool r = resized_;
    resized_ = false;
    return r;
  }

 private:
  enum class State : uint8_t { kData, kCr, kCommand, kOption, kSub, kSubIac };
  void EndSubnegotiation();

  State state_ = State::kData;
  // A subnegotiation longer than any we read is skipped, not kept.
  static constexpr size_t kMaxSub = 16;
  std::string sub_;
  bool sub_overlong_ = false;
  int columns_ = 0, rows_ = 0;
  bool resized_ = false;
};

}  // namespace door::telnet
