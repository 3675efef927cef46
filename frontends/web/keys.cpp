// Keys from the page as a PC keyboard gives them. The page reports a key by its
// place (KeyboardEvent.code, the US key there) and by what it types or names
// (KeyboardEvent.key, which follows the user's layout and Num Lock).
#include <optional>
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

// What the main-block key at this place types on the US keyboard; 0 for others.
uint8_t UsCharacter(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key") return static_cast<uint8_t>(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.substr(0, 5) == "Digit") return static_cast<uint8_t>(code[5]);
  for (const Place& p : kPunctuation)
    if (code == p.code) return static_cast<uint8_t>(p.us);
  return 0;
}

// The scan code of the main-block key at this place; 0 for others.
uint8_t ScanOfPlace(std::string_view code) {
  return code == "IntlBackslash" ? pc::kScan102ndKey : pc::ScanOfCharacter(UsCharacter(code));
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

}  // namespace

bool Page::Key(const char* code_text, const char* key_text, pc::Modifiers mods, uint8_t locks) {
  const std::string_view code(code_text), key(key_text);
  pc::KeyboardFlags() =
      static_cast<uint8_t>((pc::KeyboardFlags() & ~(pc::kScrollLock | pc::kNumLock | pc::kCapsLock)) | locks);
  const bool shift = mods & pc::kShift, ctrl = mods & pc::kCtrl, alt = mods & pc::kAlt;
  if ((key == "Pause" || key == "Cancel") && ctrl) {
    pc::CtrlBreak();
    input_ = true;
    return true;
  }

  // Which PC key this is: a named key, or one that types a character.
  std::optional<pc::Key> pressed;
  if (key == "Enter") pressed = pc::CharacterKey(pc::kEnter);
  if (key == "Escape") pressed = pc::CharacterKey(pc::kEscape);
  if (key == "Backspace") pressed = pc::CharacterKey(pc::kBackspace);
  if (key == "Tab") {
    // Ctrl-Tab and Alt-Tab belong to the browser and the desktop.
    if (ctrl || alt) return false;
    pressed = pc::CharacterKey(pc::kTab);
  }
  if (const int n = FunctionKeyNumber(key)) pressed = pc::FunctionKey(n);
  for (const Named& k : kNavigation)
    if (key == k.key) pressed = pc::NavigationKey(k.extended);

  if (!pressed) {
    size_t pos = 0;
    const char32_t c = cp437::NextUtf8(key, pos);
    if (key.empty() || pos != key.size()) return false;
    const auto ascii = static_cast<uint8_t>(c < 0x80 ? c : 0);
    const auto lower = static_cast<uint8_t>(ascii >= 'A' && ascii <= 'Z' ? ascii - 'A' + 'a' : ascii);
    if (alt) {
      // Letters, digits, - and = by what they type, whatever the layout; others by place.
      const bool by_character =
          (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' || lower == '=';
      pressed = pc::CharacterKey(by_character ? lower : UsCharacter(code));
    } else if (ctrl) {
      // Ctrl-Shift with a key stays the browser's (its tools, its tabs).
      if (shift) return false;
      pressed = pc::CharacterKey(lower);
    } else {
      // Typed text: the character in code page 437 with the scan code of the key's place.
      // A character the code page lacks is still the program's key, typed into nothing;
      // 0 would read as the prefix of an extended key.
      const int b = cp437::FromUnicode(c);
      if (b > 0) pc::PushKey(static_cast<uint8_t>(b), ScanOfPlace(code));
      input_ = true;
      return true;
    }
  }
  const std::optional<pc::KeyCode> code_of = pc::CodeOf(*pressed, mods);
  if (!code_of) return false;
  pc::PushKey(code_of->ch, code_of->scan);
  input_ = true;
  return true;
}

// Only glyphs go in: control characters would act as keys (Enter, Escape), and a
// line break becomes one blank between words, as a terminal's paste does.
void Page::Paste(std::string_view utf8) {
  bool pending_blank = false, text = false;
  for (size_t pos = 0; pos < utf8.size();) {
    const char32_t c = cp437::NextUtf8(utf8, pos);
    if (c == '\r' || c == '\n') {
      pending_blank = text;
      continue;
    }
    const int b = c < 0x80 ? static_cast<int>(c) : cp437::FromUnicode(c);
    if (b < 0x20 || b == 0x7F) continue;
    if (pending_blank) pc::PasteKey(' ', pc::ScanOfCharacter(' '));
    pending_blank = false;
    text = true;
    const auto ascii = static_cast<uint8_t>(b < 0x80 ? b : 0);
    const auto lower = static_cast<uint8_t>(ascii >= 'A' && ascii <= 'Z' ? ascii - 'A' + 'a' : ascii);
    if (!pc::PasteKey(static_cast<uint8_t>(b), pc::ScanOfCharacter(lower))) break;
  }
  input_ = true;
}

}  // namespace web
