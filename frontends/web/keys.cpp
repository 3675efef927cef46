// Keys from the page as a PC keyboard gives them. The page reports a key by its
// place (KeyboardEvent.code, the US key there) and by what it types or names
// (KeyboardEvent.key, which follows the user's layout and Num Lock).
#include <cstring>
#include <string_view>

#include "frontends/web/page.h"
#include "platform/cp437.h"
#include "platform/pc_keys.h"

namespace web {
namespace {

struct Named {
  const char* key;
  pc::ExtendedKey extended;
};
// The keypad gives these names too while Num Lock is off.
constexpr Named kNavigation[] = {
    {"ArrowUp", pc::ExtendedKey::kUp},     {"ArrowDown", pc::ExtendedKey::kDown},
    {"ArrowLeft", pc::ExtendedKey::kLeft}, {"ArrowRight", pc::ExtendedKey::kRight},
    {"Home", pc::ExtendedKey::kHome},      {"End", pc::ExtendedKey::kEnd},
    {"PageUp", pc::ExtendedKey::kPgUp},    {"PageDown", pc::ExtendedKey::kPgDn},
    {"Insert", pc::ExtendedKey::kIns},     {"Delete", pc::ExtendedKey::kDel},
};

struct Place {
  const char* code;
  char us;  // what the key types on the US keyboard
};
constexpr Place kPunctuation[] = {
    {"Minus", '-'},      {"Equal", '='},     {"BracketLeft", '['}, {"BracketRight", ']'},
    {"Backslash", '\\'}, {"Semicolon", ';'}, {"Quote", '\''},      {"Backquote", '`'},
    {"Comma", ','},      {"Period", '.'},    {"Slash", '/'},       {"Space", ' '},
};

// The scan code of the main-block key at this place; 0 for others.
uint8_t ScanOfPlace(std::string_view code) {
  if (code == "IntlBackslash") return pc::kScan102ndKey;
  if (code.size() == 4 && code.substr(0, 3) == "Key")
    return pc::ScanOfCharacter(static_cast<uint8_t>(code[3] - 'A' + 'a'));
  if (code.size() == 6 && code.substr(0, 5) == "Digit") return pc::ScanOfCharacter(static_cast<uint8_t>(code[5]));
  for (const Place& p : kPunctuation)
    if (code == p.code) return pc::ScanOfCharacter(static_cast<uint8_t>(p.us));
  return 0;
}

// F1 to F10; F11 and F12 stay the browser's (full screen, its tools).
int FunctionKeyNumber(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return 0;
  int n = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 10 ? n : 0;
}

bool Push(uint8_t ch, uint8_t scan) {
  pc::PushKey(ch, scan);
  return true;
}

}  // namespace

bool Page::Key(const char* code_text, const char* key_text, pc::Modifiers mods, uint8_t locks) {
  const std::string_view code(code_text), key(key_text);
  pc::KeyboardFlags() =
      static_cast<uint8_t>((pc::KeyboardFlags() & ~(pc::kScrollLock | pc::kNumLock | pc::kCapsLock)) | locks);
  const bool shift = mods & pc::kShift, ctrl = mods & pc::kCtrl, alt = mods & pc::kAlt;
  bool taken = false;

  if ((key == "Pause" || key == "Cancel") && ctrl) {
    pc::CtrlBreak();
    taken = true;
  } else if (key == "Enter") {
    taken = alt ? Push(0, pc::AltScan('\r')) : Push(ctrl ? 10 : 13, pc::kEnterScan);
  } else if (key == "Escape") {
    taken = Push(27, pc::kEscapeScan);
  } else if (key == "Backspace") {
    taken = alt ? Push(0, pc::AltScan('\b')) : Push(ctrl ? 0x7F : 8, pc::kBackspaceScan);
  } else if (key == "Tab") {
    // Ctrl-Tab and Alt-Tab belong to the browser and the desktop.
    if (!ctrl && !alt) taken = shift ? Push(0, pc::kTabScan) : Push(9, pc::kTabScan);
  } else if (const int n = FunctionKeyNumber(key)) {
    taken = Push(0, pc::FunctionKeyScan(n, mods));
  } else {
    for (const Named& k : kNavigation)
      if (key == k.key) taken = Push(0, pc::ExtendedScan(k.extended, mods));
  }
  if (taken) {
    input_ = true;
    return true;
  }

  // A key that types one character.
  size_t pos = 0;
  const char32_t c = cp437::NextUtf8(key, pos);
  if (key.empty() || pos != key.size()) return false;
  const uint8_t ascii = static_cast<uint8_t>(c < 0x80 ? c : 0);
  if (alt) {
    // Letters, digits, - and = by what they type, whatever the layout; others by place.
    const uint8_t lower = static_cast<uint8_t>(ascii >= 'A' && ascii <= 'Z' ? ascii - 'A' + 'a' : ascii);
    uint8_t scan = 0;
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' || lower == '=')
      scan = pc::AltScan(lower);
    else if (code != "Space")
      scan = ScanOfPlace(code);
    if (scan == 0) return false;
    taken = Push(0, scan);
  } else if (ctrl) {
    // Ctrl-Shift with a key stays the browser's (its tools, its tabs).
    if (shift) return false;
    const uint8_t lower = static_cast<uint8_t>(ascii >= 'A' && ascii <= 'Z' ? ascii - 'A' + 'a' : ascii);
    const int control = pc::ControlCode(lower);
    if (control < 0) return false;
    taken = Push(static_cast<uint8_t>(control), pc::ScanOfCharacter(lower));
  } else {
    const int b = cp437::FromUnicode(c);
    // 0 would read as the prefix of an extended key; characters the code page lacks
    // are still the program's keys, typed into nothing.
    if (b > 0) Push(static_cast<uint8_t>(b), ScanOfPlace(code));
    taken = true;
  }
  input_ = input_ || taken;
  return taken;
}

}  // namespace web
