#include "frontends/terminal/keys.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace terminal {
namespace {

constexpr char kEsc = '\x1b';
// xterm's modifier parameter is 1 + these bits; the first three are the PC's own.
constexpr int kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;
static_assert(pc::kShift == kShift && pc::kAlt == kAlt && pc::kCtrl == kCtrl);
constexpr PcKey kEscapeKey{27, pc::kEscapeScan};
constexpr PcKey kEnterKey{13, pc::kEnterScan};
constexpr PcKey kBackspaceKey{8, pc::kBackspaceScan};
constexpr PcKey kShiftTabKey{0, pc::kTabScan};
// A sequence that has not ended after this many bytes is garbage, not a key.
constexpr size_t kLongestSequence = 64;
// What a paste may leave pending while it waits for the rest of its end marker.
constexpr std::string_view kPasteEnd = "\x1b[201~";
constexpr int kPasteStartNumber = 200, kPasteEndNumber = 201;

using enum pc::ExtendedKey;

// What a reader made of the bytes at the start of its input.
enum class Outcome : uint8_t {
  kTaken,     // a whole sequence of `length` bytes: a key, or none for a terminal's answer
  kNeedMore,  // a sequence of this family so far; the rest has not arrived
  kNotMine,   // no sequence of this family
};
struct Reading {
  Outcome outcome = Outcome::kNotMine;
  size_t length = 0;
  std::optional<PcKey> key;
  bool starts_paste = false;
};
constexpr Reading kNeedMore{Outcome::kNeedMore, 0, std::nullopt, false};
constexpr Reading kNotMine{Outcome::kNotMine, 0, std::nullopt, false};
Reading Taken(size_t length, std::optional<PcKey> key = std::nullopt) { return {Outcome::kTaken, length, key, false}; }

// Meta is Alt to the PC.
pc::Modifiers PcModifiers(int mods) { return static_cast<pc::Modifiers>((mods & kMeta) ? mods | kAlt : mods); }
PcKey Pressed(pc::Key key, int mods) {
  std::optional<pc::KeyCode> code = pc::CodeOf(key, PcModifiers(mods));
  return code ? PcKey{code->ch, code->scan} : PcKey{0, 0};
}
PcKey ExtendedKey(pc::ExtendedKey key, int mods) { return Pressed(pc::NavigationKey(key), mods); }
PcKey FunctionKey(int n, int mods) { return Pressed(pc::FunctionKey(n), mods); }
PcKey CharacterKey(uint8_t b) { return {b, pc::ScanOfCharacter(b)}; }

// A control byte as Ctrl with the key that makes it; Backspace, Tab and Enter send
// the bytes of Ctrl-H, Ctrl-I and Ctrl-M, and are taken as those keys; LF is Enter too.
PcKey ControlKey(uint8_t b) {
  switch (b) {
    case 8: return kBackspaceKey;
    case 9: return {9, pc::kTabScan};
    case 10:  // keypad Enter in tmux and alacritty 0.11
    case 13: return kEnterKey;
    default: return {b, pc::ScanOfControlCode(b)};
  }
}

// Alt with a character key: the BIOS gives 0 and a scan code; none for a byte
// that no Alt combination makes.
std::optional<PcKey> AltKey(uint8_t b) {
  if (b == 0x7F)
    b = 8;  // the Backspace key
  else if (b >= 1 && b <= 26 && b != 8 && b != 9 && b != 13)
    b = static_cast<uint8_t>('a' + b - 1);  // Ctrl-Alt-letter: Alt wins
  std::optional<pc::KeyCode> code = pc::CodeOf(pc::CharacterKey(b), pc::kAlt);
  if (!code || code->ch != 0) return std::nullopt;
  return PcKey{0, code->scan};
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The parameters of a control sequence; an empty one counts as 1, as terminals
// read it. Numbers stop growing at kMaxParameter, so no count of digits overflows.
constexpr int kMaxParameter = 9999;
std::vector<int> Params(std::string_view text) {
  std::vector<int> out{1};
  bool empty = true, sub = false;
  for (char c : text) {
    if (c == ';') {
      out.push_back(1);
      empty = true;
      sub = false;
    } else if (c == ':') {
      sub = true;  // sub-parameters carry nothing we use
    } else if (Digit(c) && !sub) {
      int& p = out.back();
      p = empty ? c - '0' : std::min(p * 10 + (c - '0'), kMaxParameter);
      empty = false;
    }
  }
  return out;
}

// xterm's modifier parameter, 1 + the modifier bits; none outside what a keyboard sends.
std::optional<int> ModifierBits(int parameter) {
  if (parameter < 1 || parameter > 16) return std::nullopt;
  return parameter - 1;
}

// The ~ numbering of the function keys and the grey keys.
std::optional<PcKey> TildeKey(int n, int mods, KeyDialect dialect) {
  switch (n) {
    case 1:
    case 7: return ExtendedKey(kHome, mods);
    case 2: return ExtendedKey(kIns, mods);
    case 3: return ExtendedKey(kDel, mods);
    case 4:
    case 8: return ExtendedKey(kEnd, mods);
    case 5: return ExtendedKey(kPgUp, mods);
    case 6: return ExtendedKey(kPgDn, mods);
    default: break;
  }
  static constexpr int kNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int k = 0; k < 12; ++k)
    if (kNumbers[k] == n) return FunctionKey(1 + k, mods);
  // F13-F20 are shifted F-keys: Shift-F1 to Shift-F8 on the Linux console; Shift-F3
  // to Shift-F10 in rxvt, whose Shift-F1 and Shift-F2 send F11 and F12.
  static constexpr int kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  const int first = dialect == KeyDialect::kLinux ? 1 : 3;
  for (int k = 0; k < 8; ++k)
    if (kShifted[k] == n) return FunctionKey(first + k, mods | kShift);
  return std::nullopt;
}

// The letter that ends an arrow, Home/End or F1-F4 sequence (CSI and SS3 alike).
std::optional<PcKey> LetterKey(char f, int mods) {
  switch (f) {
    case 'A': return ExtendedKey(kUp, mods);
    case 'B': return ExtendedKey(kDown, mods);
    case 'C': return ExtendedKey(kRight, mods);
    case 'D': return ExtendedKey(kLeft, mods);
    case 'H': return ExtendedKey(kHome, mods);
    case 'F': return ExtendedKey(kEnd, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return FunctionKey(1 + (f - 'P'), mods);
    default: return std::nullopt;
  }
}

// SS3: ESC O, optional modifier digits, one final byte (xterm's F1-F4, cursor
// keys in application mode, the keypad in application mode).
Reading ReadSs3(std::string_view s, int mods) {
  size_t i = 2;
  while (i < s.size() && Digit(s[i]) && i < kLongestSequence) ++i;
  if (i >= kLongestSequence) return kNotMine;
  if (i >= s.size()) return kNeedMore;
  char f = s[i];
  if (f < 0x40 || f > 0x7E) return kNotMine;
  if (i > 2) {
    std::optional<int> m = ModifierBits(Params(s.substr(2, i - 2))[0]);
    if (!m) return Taken(i + 1);
    mods |= *m;
  }
  if (f == 'M') return Taken(i + 1, kEnterKey);  // keypad Enter
  static constexpr std::string_view kKeypad = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=";
  if (size_t k = kKeypad.find(f); k != std::string_view::npos && k % 2 == 0)
    return Taken(i + 1, CharacterKey(static_cast<uint8_t>(kKeypad[k + 1])));
  return Taken(i + 1, LetterKey(f, mods));
}

// The forms of the Linux console and rxvt that other terminals do not use:
// ESC [[A..E (console F1-F5), ESC [ n ^ / $ / @ (rxvt's Ctrl, Shift, Ctrl-Shift),
// ESC [a..d (rxvt's Shift-arrows) and ESC Oa..d (its Ctrl-arrows).
Reading ReadConsoleForms(std::string_view s, int mods) {
  static constexpr std::string_view kArrows = "abcd";
  static constexpr pc::ExtendedKey kArrowKeys[] = {kUp, kDown, kRight, kLeft};
  if (s.size() < 3) return kNeedMore;
  char c = s[2];
  if (s[1] == 'O') {
    if (size_t k = kArrows.find(c); k != std::string_view::npos)
      return Taken(3, ExtendedKey(kArrowKeys[k], mods | kCtrl));
    return kNotMine;
  }
  if (c == '[') {
    if (s.size() < 4) return kNeedMore;
    char f = s[3];
    return Taken(4, f >= 'A' && f <= 'E' ? std::optional(FunctionKey(1 + (f - 'A'), mods)) : std::nullopt);
  }
  if (size_t k = kArrows.find(c); k != std::string_view::npos)
    return Taken(3, ExtendedKey(kArrowKeys[k], mods | kShift));
  size_t i = 2;
  while (i < s.size() && Digit(s[i]) && i < kLongestSequence) ++i;
  if (i == 2 || i >= kLongestSequence) return kNotMine;
  if (i >= s.size()) return kNeedMore;
  int extra;
  switch (s[i]) {
    case '^': extra = kCtrl; break;
    case '$': extra = kShift; break;
    case '@': extra = kCtrl | kShift; break;
    default: return kNotMine;
  }
  return Taken(i + 1, TildeKey(Params(s.substr(2, i - 2))[0], mods | extra, KeyDialect::kRxvt));
}

// CSI: ESC [, parameter bytes, intermediate bytes, one final byte.
Reading ReadCsi(std::string_view s, KeyDialect dialect, int mods) {
  size_t i = 2;
  while (i < s.size() && s[i] >= 0x30 && s[i] <= 0x3F) ++i;
  size_t params_end = i;
  while (i < s.size() && s[i] >= 0x20 && s[i] <= 0x2F) ++i;
  if (i >= kLongestSequence) return kNotMine;
  if (i >= s.size()) return kNeedMore;
  char f = s[i];
  if (f < 0x40 || f > 0x7E) return kNotMine;
  size_t length = i + 1;
  std::string_view text = s.substr(2, params_end - 2);
  if (!text.empty() && (text[0] < '0' || text[0] > ';')) return Taken(length);  // replies and private forms
  if (params_end != i) return Taken(length);                                    // nothing a key sends
  std::vector<int> p = Params(text);
  bool modified = p.size() >= 2;
  if (modified) {
    std::optional<int> m = ModifierBits(p[1]);
    if (!m) return Taken(length);
    mods |= *m;
  }
  int n = p[0];
  switch (f) {
    case '~':
      if (n == kPasteStartNumber && !modified) {
        Reading r = Taken(length);
        r.starts_paste = true;
        return r;
      }
      if (n == kPasteEndNumber) return Taken(length);
      return Taken(length, TildeKey(n, mods, dialect));
    case 'Z': return Taken(length, kShiftTabKey);
    // st 0.9 with the keypad in numeric mode sends ESC[4h for Insert and ESC[P for
    // Delete; no terminal sends F1 as a bare ESC[P.
    case 'h': return Taken(length, n == 4 && text.size() == 1 ? std::optional(ExtendedKey(kIns, mods)) : std::nullopt);
    case 'P':
      if (text.empty()) return Taken(length, ExtendedKey(kDel, mods));
      return Taken(length, LetterKey(f, mods));
    default: return Taken(length, LetterKey(f, mods));  // or a focus report, an answer: no key
  }
}

// OSC: an operating-system command, which only a terminal's answer sends: a number,
// then printable text up to BEL or ESC \. Anything else (Alt-] and a digit, then
// Enter) is typing.
constexpr size_t kLongestReply = 256;
Reading ReadReply(std::string_view s) {
  if (s.size() < 3) return kNeedMore;
  if (!Digit(s[2])) return kNotMine;
  size_t i = 3;
  while (i < s.size() && Digit(s[i])) ++i;
  if (i < s.size() && s[i] != ';' && s[i] != '\a' && s[i] != kEsc) return kNotMine;
  for (; i < s.size() && i < kLongestReply; ++i) {
    if (s[i] == '\a') return Taken(i + 1);
    if (s[i] == kEsc) {
      if (i + 1 >= s.size()) return kNeedMore;
      if (s[i + 1] == '\\') return Taken(i + 2);
      // rxvt-unicode 9.30 ends its colour answers with a lone ESC.
      return s.substr(0, i).find(";rgb:") != std::string_view::npos ? Taken(i + 1) : kNotMine;
    }
    if (s[i] < 0x20 || s[i] == 0x7F) return kNotMine;
  }
  return i >= kLongestReply ? kNotMine : kNeedMore;
}

Reading ReadEscape(std::string_view s, KeyDialect dialect, int mods);

// Alt pressed with a key that sends a sequence: ESC, then the whole sequence.
Reading ReadAltPrefix(std::string_view s, KeyDialect dialect) {
  if (s.size() < 3) return kNeedMore;
  if (s[2] != '[' && s[2] != 'O') return kNotMine;
  Reading r = ReadEscape(s.substr(1), dialect, kAlt);
  if (r.outcome == Outcome::kTaken) ++r.length;
  return r;
}

// Looks at the byte after ESC and hands the bytes to the reader of that family.
Reading ReadEscape(std::string_view s, KeyDialect dialect, int mods) {
  if (s.size() < 2) return kNeedMore;
  switch (s[1]) {
    case '[':
    case 'O': {
      Reading r = ReadConsoleForms(s, mods);
      if (r.outcome != Outcome::kNotMine) return r;
      return s[1] == 'O' ? ReadSs3(s, mods) : ReadCsi(s, dialect, mods);
    }
    case ']': return ReadReply(s);
    case kEsc: return mods ? kNotMine : ReadAltPrefix(s, dialect);
    default: {
      if (mods) return kNotMine;
      std::optional<PcKey> key = AltKey(static_cast<uint8_t>(s[1]));
      return key ? Taken(2, key) : kNotMine;
    }
  }
}

constexpr size_t kIncomplete = 0;

}  // namespace

Utf8Reading ReadUtf8(std::string_view s) {
  size_t at = 0;
  char32_t c = cp437::NextUtf8(s, at);
  if (c != 0xFFFD || (at == 3 && s.starts_with("\xef\xbf\xbd"))) return {Utf8Reading::kCharacter, at, c};
  // A well-formed start that the end of the bytes cut short: the rest may follow.
  if (at == s.size()) {
    auto lead = static_cast<uint8_t>(s[0]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0xC2 && lead <= 0xF4 && at < length) return {Utf8Reading::kNeedMore, at, 0};
  }
  return {Utf8Reading::kInvalid, at, 0};
}

Glyphs GlyphsForCodeset(std::string_view codeset) {
  std::string name;  // UTF-8, utf8 and UTF8 are one name: case, '-' and '_' aside
  for (char c : codeset)
    if (c != '-' && c != '_') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "utf8") return Glyphs::kUtf8;
  if (name == "ibm437" || name == "cp437") return Glyphs::kCp437;
  return Glyphs::kAscii;
}

void KeyDecoder::Feed(std::string_view bytes, uint64_t now) {
  if (pending_.empty()) pending_since_ = now;
  pending_.append(bytes);
  size_t before = pending_.size();
  Decode(false);
  if (pending_.size() != before) pending_since_ = now;
}

void KeyDecoder::Expire(uint64_t now) {
  if (!pending_.empty() && now >= Deadline()) Decode(true);
}

uint64_t KeyDecoder::Deadline() const { return pending_.empty() ? UINT64_MAX : pending_since_ + kEscapeTimeoutMicros; }

void KeyDecoder::Decode(bool force) {
  size_t pos = 0;
  while (pos < pending_.size()) {
    size_t n;
    if (in_paste_)
      n = DecodePaste(pos, force);
    else if (pending_[pos] == kEsc)
      n = DecodeEscape(pos, force);
    else
      n = DecodeText(pos, force);
    if (n == kIncomplete) break;
    pos += n;
  }
  pending_.erase(0, pos);
}

void KeyDecoder::EmitChar(char32_t c, bool pasted) {
  if (c < 0x80) {
    PcKey k = CharacterKey(static_cast<uint8_t>(c));
    k.pasted = pasted;
    keys.push_back(k);
    return;
  }
  // Only glyphs: the code page's control range would act as keys (0x03 as Ctrl-C, 0x1B as Escape).
  int b = cp437::FromUnicode(c);
  if (b >= 0x20) keys.push_back({static_cast<uint8_t>(b), 0, pasted});
}

size_t KeyDecoder::DecodeText(size_t pos, bool force) {
  auto b = static_cast<uint8_t>(pending_[pos]);
  if (b == 0x7F) {
    keys.push_back(kBackspaceKey);
    return 1;
  }
  if (b < 0x20) {
    keys.push_back(ControlKey(b));
    return 1;
  }
  if (b < 0x80) {
    EmitChar(b);
    return 1;
  }
  Utf8Reading r = ReadCharacter(std::string_view(pending_).substr(pos));
  if (r.outcome == Utf8Reading::kNeedMore && !force) return kIncomplete;
  if (r.outcome == Utf8Reading::kCharacter) EmitChar(r.c);
  return r.length;  // a bad or cut-off character is dropped
}

// In code page 437 a byte from 0x80 up is that character; in another 8-bit set
// (xterm under LANG=C or ISO-8859-1 types é as E9) it is read as Latin-1.
Utf8Reading KeyDecoder::ReadCharacter(std::string_view s) const {
  auto b = static_cast<uint8_t>(s[0]);
  if (glyphs_ == Glyphs::kCp437 && b >= 0x80) return {Utf8Reading::kCharacter, 1, cp437::ToUnicode(b)};
  if (glyphs_ == Glyphs::kAscii && b >= 0x80) return {Utf8Reading::kCharacter, 1, b};
  return ReadUtf8(s);
}

// Inside a bracketed paste everything is text: control bytes are dropped (Escape,
// Enter or Ctrl-C would act as keys), and a line break becomes one blank between words.
size_t KeyDecoder::DecodePaste(size_t pos, bool force) {
  std::string_view rest = std::string_view(pending_).substr(pos);
  if (rest.starts_with(kPasteEnd)) {
    in_paste_ = false;
    return kPasteEnd.size();
  }
  if (!force && rest.size() < kPasteEnd.size() && kPasteEnd.starts_with(rest)) return kIncomplete;
  auto b = static_cast<uint8_t>(rest[0]);
  if (b < 0x20 || b == 0x7F) {
    if (b == '\r' || b == '\n') paste_break_ = paste_text_;
    return 1;
  }
  Utf8Reading r = ReadCharacter(rest);
  if (r.outcome == Utf8Reading::kNeedMore && !force) return kIncomplete;
  if (r.outcome != Utf8Reading::kCharacter || (r.c >= 0x80 && cp437::FromUnicode(r.c) < 0x20)) return r.length;
  if (paste_break_) EmitChar(' ', true);
  paste_break_ = false;
  paste_text_ = true;
  EmitChar(r.c, true);
  return r.length;
}

// The escape readers decide. What none of them places, or what the timeout cuts
// short, was typed: Alt with the next byte's key (Alt-[, Alt-O, Alt-]), or else a
// lone Escape, and the bytes after it as typed.
size_t KeyDecoder::DecodeEscape(size_t pos, bool force) {
  std::string_view rest = std::string_view(pending_).substr(pos);
  Reading r = ReadEscape(rest, dialect_, 0);
  if (r.outcome == Outcome::kNeedMore && !force) return kIncomplete;
  if (r.outcome == Outcome::kTaken) {
    if (r.key) keys.push_back(*r.key);
    if (r.starts_paste) {
      in_paste_ = true;
      paste_break_ = paste_text_ = false;
    }
    return r.length;
  }
  if (rest.size() >= 2)
    if (std::optional<PcKey> key = AltKey(static_cast<uint8_t>(rest[1]))) {
      keys.push_back(*key);
      return 2;
    }
  keys.push_back(kEscapeKey);
  return 1;
}

}  // namespace terminal
