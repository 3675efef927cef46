#pragma once
// The PC keyboard as the BIOS reports it: the codes of its keys, plain and with
// Shift, Ctrl or Alt held. Front ends name the key pressed and ask CodeOf for what
// the BIOS stores; the codes themselves live only here.
#include <cstdint>
#include <optional>

namespace pc {

// The key codes the program reads: characters, and the scan codes an extended key
// gives after its 0.
constexpr uint8_t kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27;

// The keys that type a control character, by their scan codes.
constexpr uint8_t kEscapeScan = 0x01, kBackspaceScan = 0x0E, kTabScan = 0x0F, kEnterScan = 0x1C;
// The key beside left Shift on 102-key keyboards, which the US layout lacks.
constexpr uint8_t kScan102ndKey = 0x56;

// The scan codes of the extended keys the program acts on.
enum class Scan : uint8_t {
  kShiftTab = kTabScan,
  kF1 = 0x3B,
  kF10 = 0x44,
  kHome = 0x47,
  kUp = 0x48,
  kPgUp = 0x49,
  kLeft = 0x4B,
  kRight = 0x4D,
  kEnd = 0x4F,
  kDown = 0x50,
  kPgDn = 0x51,
  kIns = 0x52,
  kDel = 0x53,
  kF11 = 0x85,
  kF12 = 0x86,
};

// Modifier keys held with a key. Where several are held, Alt wins over Ctrl and
// Ctrl over Shift, as with the BIOS.
using Modifiers = unsigned;
constexpr Modifiers kShift = 1, kAlt = 2, kCtrl = 4;

// The grey navigation keys, which give 0 and a scan code.
enum class ExtendedKey : uint8_t { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

// A key of the keyboard: a character key by the character it types (letters, digits,
// punctuation, space; Backspace, Tab, Enter and Escape by 8, 9, 13 and 27), a grey
// navigation key, or a function key F1 to F12.
struct Key {
  enum class Kind : uint8_t { kCharacter, kExtended, kFunction };
  Kind kind;
  uint8_t id;  // the character, the ExtendedKey, or 1 to 12
};
constexpr Key CharacterKey(uint8_t ch) { return {Key::Kind::kCharacter, ch}; }
constexpr Key NavigationKey(ExtendedKey key) { return {Key::Kind::kExtended, static_cast<uint8_t>(key)}; }
constexpr Key FunctionKey(int n) { return {Key::Kind::kFunction, static_cast<uint8_t>(n)}; }

// What the BIOS buffer holds for one key press.
struct KeyCode {
  uint8_t ch, scan;
  bool operator==(const KeyCode&) const = default;
};
// A key press as a front end hands it in: its code, and whether it came by pasting.
struct KeyPress : KeyCode {
  bool pasted = false;
  bool operator==(const KeyPress&) const = default;
};

// The code a press of key with mods held leaves in the BIOS buffer; nullopt where
// the BIOS stores none (Alt with Space, Ctrl with a key that makes no control code,
// a function key past F12).
std::optional<KeyCode> CodeOf(Key key, Modifiers mods);

// The scan code of the US-layout key that types ch, plain or shifted (letters,
// digits, punctuation, space); 0 for a character no such key types.
uint8_t ScanOfCharacter(uint8_t ch);
// The scan code of the key that gives control code `code` with Ctrl; 0 for none.
uint8_t ScanOfControlCode(uint8_t code);

}  // namespace pc
