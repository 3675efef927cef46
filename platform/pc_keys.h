#pragma once
// The PC keyboard as the BIOS reports it: the scan codes of its keys, plain and
// with Shift, Ctrl or Alt held. Front ends map what their input gives them onto
// these keys; the codes themselves live only here.
#include <cstdint>

namespace pc {

// Modifier keys held with a key. Where several are held, Alt wins over Ctrl and
// Ctrl over Shift, as with the BIOS.
using Modifiers = unsigned;
constexpr Modifiers kShift = 1, kAlt = 2, kCtrl = 4;

// The grey navigation keys, which give 0 and a scan code. (The function keys go
// by number: FunctionKeyScan.)
enum class ExtendedKey : uint8_t { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

// The keys that type a control character.
constexpr uint8_t kEscapeScan = 0x01, kBackspaceScan = 0x0E, kTabScan = 0x0F, kEnterScan = 0x1C;
// The key beside left Shift on 102-key keyboards, which the US layout lacks.
constexpr uint8_t kScan102ndKey = 0x56;

uint8_t ExtendedScan(ExtendedKey key, Modifiers mods);
// F1 to F12 (n = 1..12); 0 for any other n.
uint8_t FunctionKeyScan(int n, Modifiers mods);

// The scan code of the US-layout key that types ch, plain or shifted (letters,
// digits, punctuation, space); 0 for a character no such key types.
uint8_t ScanOfCharacter(uint8_t ch);
// Alt with the key that types ch (Backspace, Tab and Enter by their characters):
// the scan code given with character 0; 0 where Alt gives no code of its own.
uint8_t AltScan(uint8_t ch);

// Ctrl with the key that types ch: the control code it gives, -1 for none.
int ControlCode(uint8_t ch);
// The scan code of the key that gives control code `code` with Ctrl; 0 for none.
uint8_t ScanOfControlCode(uint8_t code);

}  // namespace pc
