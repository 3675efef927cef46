#include "platform/pc_keys.h"

#include <cstring>

namespace pc {
namespace {

struct ExtendedScans {
  uint8_t plain, shift, ctrl, alt;
};
constexpr ExtendedScans Grey(Scan plain, uint8_t ctrl, uint8_t alt) {
  return {static_cast<uint8_t>(plain), static_cast<uint8_t>(plain), ctrl, alt};
}
// In the order of ExtendedKey. Shift changes none of them.
constexpr ExtendedScans kExtendedScans[] = {
    Grey(Scan::kUp, 0x8D, 0x98),    Grey(Scan::kDown, 0x91, 0xA0), Grey(Scan::kLeft, 0x73, 0x9B),
    Grey(Scan::kRight, 0x74, 0x9D), Grey(Scan::kHome, 0x77, 0x97), Grey(Scan::kEnd, 0x75, 0x9F),
    Grey(Scan::kPgUp, 0x84, 0x99),  Grey(Scan::kPgDn, 0x76, 0xA1), Grey(Scan::kIns, 0x92, 0xA2),
    Grey(Scan::kDel, 0x93, 0xA3),
};

// The US keyboard: rows of keys from the scan code each row starts at.
struct KeyRow {
  uint8_t first_scan;
  const char* plain;
  const char* shifted;
};
constexpr KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// Besides the letters, the keys that type a control code with Ctrl.
struct ControlKey {
  uint8_t ch, code;
};
constexpr ControlKey kControlKeys[] = {{'2', 0}, {'[', 0x1B}, {'\\', 0x1C}, {']', 0x1D}, {'6', 0x1E}, {'-', 0x1F}};

uint8_t ByModifier(Modifiers mods, uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
  return (mods & kAlt) ? alt : (mods & kCtrl) ? ctrl : (mods & kShift) ? shift : plain;
}

uint8_t ExtendedScan(ExtendedKey key, Modifiers mods) {
  const ExtendedScans& s = kExtendedScans[static_cast<int>(key)];
  return ByModifier(mods, s.plain, s.shift, s.ctrl, s.alt);
}

uint8_t FunctionKeyScan(int n, Modifiers mods) {
  if (n < 1 || n > 12) return 0;
  // F11 and F12 came later than the others and got codes of their own, two apart.
  if (n <= 10) return static_cast<uint8_t>(ByModifier(mods, static_cast<uint8_t>(Scan::kF1), 0x54, 0x5E, 0x68) + n - 1);
  return static_cast<uint8_t>(ByModifier(mods, 0x85, 0x87, 0x89, 0x8B) + n - 11);
}

}  // namespace

uint8_t ScanOfCharacter(uint8_t ch) {
  if (ch == ' ') return 0x39;
  if (ch == 0) return 0;  // strchr would find the terminator
  for (const KeyRow& row : kKeyRows) {
    if (const char* p = std::strchr(row.plain, ch)) return static_cast<uint8_t>(row.first_scan + (p - row.plain));
    if (const char* p = std::strchr(row.shifted, ch)) return static_cast<uint8_t>(row.first_scan + (p - row.shifted));
  }
  return 0;
}

namespace {

// Alt with the key that types ch (Backspace, Tab and Enter by their characters):
// the scan code given with character 0; 0 where Alt gives no code of its own.
uint8_t AltScan(uint8_t ch) {
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + (ch - '1'));
  switch (ch) {
    case '0': return 0x81;
    case '-': return 0x82;
    case '=': return 0x83;
    case '\b': return kBackspaceScan;
    case '\t': return 0xA5;
    case '\r': return kEnterScan;
    default: break;
  }
  // Alt with Space is a plain blank, no code of its own.
  return ch > ' ' && ch < 0x7F ? ScanOfCharacter(ch) : 0;
}

// Ctrl with the key that types ch: the control code it gives, -1 for none.
int ControlCode(uint8_t ch) {
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 1;
  for (const ControlKey& k : kControlKeys)
    if (k.ch == ch) return k.code;
  return -1;
}

std::optional<KeyCode> CharacterCode(uint8_t ch, Modifiers mods) {
  switch (ch) {
    case kEscape: return KeyCode{kEscape, kEscapeScan};
    case kEnter:
      if (mods & kAlt) return KeyCode{0, kEnterScan};
      return KeyCode{static_cast<uint8_t>((mods & kCtrl) ? 10 : kEnter), kEnterScan};
    case kBackspace:
      if (mods & kAlt) return KeyCode{0, kBackspaceScan};
      return KeyCode{static_cast<uint8_t>((mods & kCtrl) ? 0x7F : kBackspace), kBackspaceScan};
    case kTab:
      if (mods & kAlt) return KeyCode{0, AltScan(ch)};
      if (mods & kShift) return KeyCode{0, kTabScan};
      return KeyCode{kTab, kTabScan};
    default: break;
  }
  if (mods & kAlt) {
    uint8_t scan = AltScan(ch);
    return scan ? std::optional(KeyCode{0, scan}) : std::nullopt;
  }
  if (mods & kCtrl) {
    int code = ControlCode(ch);
    return code >= 0 ? std::optional(KeyCode{static_cast<uint8_t>(code), ScanOfCharacter(ch)}) : std::nullopt;
  }
  return KeyCode{ch, ScanOfCharacter(ch)};
}

}  // namespace

std::optional<KeyCode> CodeOf(Key key, Modifiers mods) {
  switch (key.kind) {
    case Key::Kind::kExtended: return KeyCode{0, ExtendedScan(static_cast<ExtendedKey>(key.id), mods)};
    case Key::Kind::kFunction: {
      uint8_t scan = FunctionKeyScan(key.id, mods);
      return scan ? std::optional(KeyCode{0, scan}) : std::nullopt;
    }
    case Key::Kind::kCharacter: return CharacterCode(key.id, mods);
  }
  return std::nullopt;
}

uint8_t ScanOfControlCode(uint8_t code) {
  if (code >= 1 && code <= 26) return ScanOfCharacter(static_cast<uint8_t>('a' + code - 1));
  for (const ControlKey& k : kControlKeys)
    if (k.code == code) return ScanOfCharacter(k.ch);
  return 0;
}

}  // namespace pc
