#include "frontends/terminal/keys.h"

#include <cstdlib>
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

using enum pc::ExtendedKey;

// Meta is Alt to the PC.
pc::Modifiers PcModifiers(int mods) { return static_cast<pc::Modifiers>((mods & kMeta) ? mods | kAlt : mods); }
PcKey ExtendedKey(pc::ExtendedKey key, int mods) { return {0, pc::ExtendedScan(key, PcModifiers(mods))}; }
PcKey FunctionKey(int n, int mods) { return {0, pc::FunctionKeyScan(n, PcModifiers(mods))}; }

// A control byte as Ctrl with the key that makes it; Backspace, Tab and Enter send
// the bytes of Ctrl-H, Ctrl-I and Ctrl-M, and are taken as those keys.
PcKey ControlKey(uint8_t b) {
  switch (b) {
    case 8: return kBackspaceKey;
    case 9: return {9, pc::kTabScan};
    case 13: return kEnterKey;
    default: return {b, pc::ScanOfControlCode(b)};
  }
}

// Alt with a character key: the BIOS gives 0 and a scan code. False for a byte
// that no Alt combination makes.
bool AltKey(uint8_t b, PcKey& key) {
  if (b == 0x7F)
    b = 8;  // the Backspace key
  else if (b >= 1 && b <= 26 && b != 8 && b != 9 && b != 13)
    b = static_cast<uint8_t>('a' + b - 1);  // Ctrl-Alt-letter: Alt wins
  uint8_t scan = pc::AltScan(b);
  if (scan == 0) return false;
  key = {0, scan};
  return true;
}

// Length of the UTF-8 character a lead byte starts; 0 for a byte that starts none.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::vector<int> Params(std::string_view text) {
  std::vector<int> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view field = text.substr(pos, end - pos);
    field = field.substr(0, field.find(':'));  // sub-parameters carry nothing we use
    out.push_back(field.empty() ? 1 : std::atoi(std::string(field).c_str()));
    pos = end + 1;
  }
  return out;
}

constexpr size_t kIncomplete = 0;
constexpr size_t kMalformed = SIZE_MAX;

}  // namespace

Family FamilyFromTerm(const char* term) {
  std::string_view t = term ? term : "";
  if (t.starts_with("linux")) return Family::kLinux;
  if (t.find("rxvt") != std::string_view::npos) return Family::kRxvt;
  return Family::kXterm;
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

void KeyDecoder::EmitChar(char32_t c) {
  if (c < 0x80) {
    auto b = static_cast<uint8_t>(c);
    keys.push_back({b, pc::ScanOfCharacter(b)});
    return;
  }
  // Only glyphs: the code page's control range would act as keys (0x03 as Ctrl-C, 0x1B as Escape).
  int b = cp437::FromUnicode(c);
  if (b >= 0x20) keys.push_back({static_cast<uint8_t>(b), 0});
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
  size_t len = Utf8Length(b);
  if (len == 0) return 1;  // a stray byte of no character
  if (pos + len > pending_.size()) return force ? pending_.size() - pos : kIncomplete;
  size_t at = pos;
  char32_t c = cp437::NextUtf8(pending_, at);
  if (c != 0xFFFD) EmitChar(c);
  return at - pos;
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
  size_t len = b < 0x80 ? 1 : Utf8Length(b);
  if (len == 0) return 1;
  if (len > rest.size()) return force ? rest.size() : kIncomplete;
  size_t at = 0;
  char32_t c = cp437::NextUtf8(rest, at);
  if (c == 0xFFFD || (c >= 0x80 && cp437::FromUnicode(c) < 0x20)) return at;
  if (paste_break_) EmitChar(' ');
  paste_break_ = false;
  paste_text_ = true;
  EmitChar(c);
  return at;
}

size_t KeyDecoder::DecodeEscape(size_t pos, bool force) {
  std::string_view rest = std::string_view(pending_).substr(pos);
  auto lone_escape = [&] {
    keys.push_back(kEscapeKey);
    return size_t{1};
  };
  if (rest.size() < 2) return force ? lone_escape() : kIncomplete;
  PcKey key;
  // Alt-[ and Alt-O begin sequences too; alone after the timeout they are the keys.
  if (force && rest.size() == 2 && AltKey(static_cast<uint8_t>(rest[1]), key)) {
    keys.push_back(key);
    return 2;
  }

  // One sequence: CSI (ESC [) or SS3 (ESC O), from start; extra modifiers from a meta prefix.
  auto sequence = [&](size_t start, int extra) -> size_t {
    std::string_view s = rest.substr(start);
    size_t i = 2;
    if (s[1] == 'O') {
      size_t digits = i;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i >= s.size()) return kIncomplete;
      char f = s[i];
      if (f < 0x40 || f > 0x7E) return kMalformed;
      int mods = extra;
      if (i > digits) mods |= std::atoi(std::string(s.substr(digits, i - digits)).c_str()) - 1;
      static constexpr std::string_view kKeypad = "j*k+l,m-n.o/p0q1r2s3t4u5v6w7x8y9X=";
      if (f >= 'P' && f <= 'S')
        keys.push_back(FunctionKey(1 + (f - 'P'), mods));
      else if (f == 'A')
        keys.push_back(ExtendedKey(kUp, mods));
      else if (f == 'B')
        keys.push_back(ExtendedKey(kDown, mods));
      else if (f == 'C')
        keys.push_back(ExtendedKey(kRight, mods));
      else if (f == 'D')
        keys.push_back(ExtendedKey(kLeft, mods));
      else if (f == 'H')
        keys.push_back(ExtendedKey(kHome, mods));
      else if (f == 'F')
        keys.push_back(ExtendedKey(kEnd, mods));
      else if (f == 'M')
        keys.push_back(kEnterKey);
      else if (f == 'a')
        keys.push_back(ExtendedKey(kUp, mods | kCtrl));  // rxvt's Ctrl-arrows
      else if (f == 'b')
        keys.push_back(ExtendedKey(kDown, mods | kCtrl));
      else if (f == 'c')
        keys.push_back(ExtendedKey(kRight, mods | kCtrl));
      else if (f == 'd')
        keys.push_back(ExtendedKey(kLeft, mods | kCtrl));
      else if (size_t k = kKeypad.find(f); k != std::string_view::npos && k % 2 == 0)
        EmitChar(static_cast<uint8_t>(kKeypad[k + 1]));
      return start + i + 1;
    }
    if (i < s.size() && s[i] == '[') {  // the Linux console's F1-F5
      if (i + 1 >= s.size()) return kIncomplete;
      char f = s[i + 1];
      if (f >= 'A' && f <= 'E') keys.push_back(FunctionKey(1 + (f - 'A'), extra));
      return start + i + 2;
    }
    size_t params_end = i;
    while (params_end < s.size() && s[params_end] >= 0x30 && s[params_end] <= 0x3F) ++params_end;
    size_t f_at = params_end;
    // rxvt ends a modified key with '$' (Shift), which is otherwise an intermediate byte.
    if (!(f_at < s.size() && s[f_at] == '$' && f_at > i))
      while (f_at < s.size() && s[f_at] >= 0x20 && s[f_at] <= 0x2F) ++f_at;
    if (f_at >= s.size()) return s.size() > kLongestSequence ? kMalformed : kIncomplete;
    char f = s[f_at];
    if (f < 0x40 && f != '$') return kMalformed;
    if (f > 0x7E) return kMalformed;
    size_t length = start + f_at + 1;
    std::string_view text = s.substr(i, params_end - i);
    if (!text.empty() && (text[0] < '0' || text[0] > ';')) return length;  // replies and private forms
    std::vector<int> p = Params(text);
    bool modified = p.size() >= 2;
    int mods = extra | (modified ? p[1] - 1 : 0);
    int n = p[0];
    auto fkey = [&](int number, int m) {  // the ~ numbering of the function keys
      static constexpr int kNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
      for (int k = 0; k < 12; ++k)
        if (kNumbers[k] == number) {
          keys.push_back(FunctionKey(1 + k, m));
          return true;
        }
      // F13-F20 of the Linux console and rxvt: Shift-F3 to Shift-F10.
      static constexpr int kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
      for (int k = 0; k < 8; ++k)
        if (kShifted[k] == number) {
          keys.push_back(FunctionKey(3 + k, m | kShift));
          return true;
        }
      return false;
    };
    auto tilde = [&](int m) {
      switch (n) {
        case 1:
        case 7: keys.push_back(ExtendedKey(kHome, m)); return;
        case 2: keys.push_back(ExtendedKey(kIns, m)); return;
        case 3: keys.push_back(ExtendedKey(kDel, m)); return;
        case 4:
        case 8: keys.push_back(ExtendedKey(kEnd, m)); return;
        case 5: keys.push_back(ExtendedKey(kPgUp, m)); return;
        case 6: keys.push_back(ExtendedKey(kPgDn, m)); return;
        default: fkey(n, m);
      }
    };
    switch (f) {
      case '~':
        if (n == 200 && !modified) {
          in_paste_ = true;
          paste_break_ = paste_text_ = false;
        } else if ((n == 23 || n == 24) && !modified && family_ != Family::kXterm) {
          keys.push_back(FunctionKey(1 + (n - 23), mods | kShift));
        } else if (n != 201) {
          tilde(mods);
        }
        break;
      case '^': tilde(mods | kCtrl); break;
      case '$': tilde(mods | kShift); break;
      case '@': tilde(mods | kCtrl | kShift); break;
      case 'A': keys.push_back(ExtendedKey(kUp, mods)); break;
      case 'B': keys.push_back(ExtendedKey(kDown, mods)); break;
      case 'C': keys.push_back(ExtendedKey(kRight, mods)); break;
      case 'D': keys.push_back(ExtendedKey(kLeft, mods)); break;
      case 'H': keys.push_back(ExtendedKey(kHome, mods)); break;
      case 'F': keys.push_back(ExtendedKey(kEnd, mods)); break;
      case 'P':
      case 'Q':
      case 'R':
      case 'S': keys.push_back(FunctionKey(1 + (f - 'P'), mods)); break;
      case 'Z': keys.push_back(kShiftTabKey); break;
      case 'a': keys.push_back(ExtendedKey(kUp, mods | kShift)); break;  // rxvt's Shift-arrows
      case 'b': keys.push_back(ExtendedKey(kDown, mods | kShift)); break;
      case 'c': keys.push_back(ExtendedKey(kRight, mods | kShift)); break;
      case 'd': keys.push_back(ExtendedKey(kLeft, mods | kShift)); break;
      default: break;  // focus reports, answers to queries: not keys
    }
    return length;
  };
  auto resolve = [&](size_t n) {
    if (n == kMalformed || (n == kIncomplete && force)) return lone_escape();
    return n;
  };

  char c = rest[1];
  if (c == '[' || c == 'O') return resolve(sequence(0, 0));
  if (c == kEsc) {  // a meta prefix: ESC, then the whole sequence of the key
    if (rest.size() < 3) return force ? lone_escape() : kIncomplete;
    if (rest[2] == '[' || rest[2] == 'O') {
      size_t n = sequence(1, kAlt);
      if (n == kMalformed || (n == kIncomplete && force)) return lone_escape();
      return n;
    }
    return lone_escape();
  }
  if (c == ']') {  // an operating-system command: a terminal's answer, never a key
    if (rest.size() < 3) return force ? lone_escape() : kIncomplete;
    if (rest[2] >= '0' && rest[2] <= '9') {
      for (size_t i = 3; i < rest.size(); ++i) {
        if (rest[i] == '\a') return i + 1;
        if (rest[i] == kEsc && i + 1 < rest.size() && rest[i + 1] == '\\') return i + 2;
      }
      return force ? rest.size() : kIncomplete;
    }
  }
  if (AltKey(static_cast<uint8_t>(c), key)) {
    keys.push_back(key);
    return 2;
  }
  return lone_escape();
}

}  // namespace terminal
