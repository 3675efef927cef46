#pragma once
// Turns the bytes a terminal sends for key presses into PC keyboard codes
// (character, scan code), as the BIOS keyboard handler would have stored them.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/pc_keys.h"

namespace terminal {

// Terminals agree on most sequences; these dialects differ where they do not:
// the Linux console's and rxvt's own forms of the F-keys and their modifiers.
enum class KeyDialect { kXterm, kRxvt, kLinux };

// The bytes a terminal reads and sends for characters, by the locale's code set:
// UTF-8; code page 437 itself (a terminal told so, such as pterm -cs CP437); or another
// set, in which the screen is drawn in plain ASCII and typed bytes read as Latin-1.
enum class Glyphs { kUtf8, kCp437, kAscii };
Glyphs GlyphsForCodeset(std::string_view codeset);

using PcKey = pc::KeyPress;  // pasted: typed by a bracketed paste

// How long an Escape byte waits for the rest of a sequence before it counts as
// the Escape key.
constexpr uint64_t kEscapeTimeoutMicros = 50000;

// One UTF-8 character at the start of s, as the decoder reads typed text.
struct Utf8Reading {
  enum Outcome : uint8_t { kCharacter, kNeedMore, kInvalid } outcome;
  size_t length;  // bytes taken: the character, or the bad bytes to skip (at least 1)
  char32_t c;     // kCharacter: a Unicode scalar value, never an overlong form or a surrogate
};
Utf8Reading ReadUtf8(std::string_view s);

class KeyDecoder {
 public:
  explicit KeyDecoder(KeyDialect dialect, Glyphs glyphs = Glyphs::kUtf8) : dialect_(dialect), glyphs_(glyphs) {}
  // Bytes as read from the terminal at time now (microseconds).
  void Feed(std::string_view bytes, uint64_t now);
  // Resolves a sequence left incomplete for longer than the timeout.
  void Expire(uint64_t now);
  // When Expire has something to resolve; UINT64_MAX when nothing is pending.
  uint64_t Deadline() const;
  // Decoded keys, oldest first; the caller takes them from the front.
  std::deque<PcKey> keys;

 private:
  void Decode(bool force);
  // Length of the item at pos, 0 when incomplete; emits its keys.
  size_t DecodeEscape(size_t pos, bool force);
  size_t DecodeText(size_t pos, bool force);
  size_t DecodePaste(size_t pos, bool force);
  void EmitChar(char32_t c, bool pasted = false);
  Utf8Reading ReadCharacter(std::string_view s) const;

  KeyDialect dialect_;
  Glyphs glyphs_;
  std::string pending_;
  uint64_t pending_since_ = 0;
  bool in_paste_ = false;
  bool paste_break_ = false;  // a line break met in a paste, shown as one blank
  bool paste_text_ = false;   // the paste has given text already
};

}  // namespace terminal
