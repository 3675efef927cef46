#include "frontends/window/keymap.h"

#include <optional>
#include <string_view>

#include "platform/cp437.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"

namespace window {
namespace {

// The grey navigation keys, and the keypad keys that are them while Num Lock is off.
struct Nav {
  SDL_Scancode code, keypad;
  pc::ExtendedKey key;
};
constexpr Nav kNav[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, pc::ExtendedKey::kHome},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, pc::ExtendedKey::kUp},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, pc::ExtendedKey::kPgUp},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, pc::ExtendedKey::kLeft},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, pc::ExtendedKey::kRight},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, pc::ExtendedKey::kEnd},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, pc::ExtendedKey::kDown},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, pc::ExtendedKey::kPgDn},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, pc::ExtendedKey::kIns},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, pc::ExtendedKey::kDel},
};

// What the keys from A to / type on the US keyboard, in SDL's order; 0 for Enter,
// Escape, Backspace, Tab and the non-US hash key.
constexpr char kUsKeys[] = "abcdefghijklmnopqrstuvwxyz1234567890\0\0\0\0 -=[]\\\0;'`,./";
static_assert(sizeof kUsKeys - 1 == SDL_SCANCODE_SLASH - SDL_SCANCODE_A + 1);

// The US-layout character of the key at a place of the main block; 0 for none.
uint8_t UsCharacter(SDL_Scancode code) {
  if (code < SDL_SCANCODE_A || code > SDL_SCANCODE_SLASH) return 0;
  return static_cast<uint8_t>(kUsKeys[code - SDL_SCANCODE_A]);
}

}  // namespace

uint8_t PcScan(SDL_Scancode code) {
  // SDL names a key by its place on the US keyboard, as PC scan codes do.
  if (code == SDL_SCANCODE_NONUSBACKSLASH) return pc::kScan102ndKey;
  return pc::ScanOfCharacter(UsCharacter(code));
}

KeyDown MapKeyDown(SDL_Keycode sym, SDL_Scancode code, uint16_t mod) {
  // AltGr (reported as Mode) types characters, so it is not Alt; Ctrl+Alt neither.
  const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL;
  const bool alt = (mod & KMOD_ALT) && !(mod & KMOD_MODE);
  if (ctrl && alt) return {};
  const pc::Modifiers mods = (shift ? pc::kShift : 0) | (ctrl ? pc::kCtrl : 0) | (alt ? pc::kAlt : 0);

  // First the window's own keys and the locks, then which PC key this is.
  std::optional<pc::Key> key;
  switch (code) {
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_SCROLLLOCK:
      if (ctrl) return {KeyDown::kBreak};
      if (code == SDL_SCANCODE_SCROLLLOCK) return {KeyDown::kLock, 0, 0, pc::kScrollLock};
      return {};
    case SDL_SCANCODE_CAPSLOCK: return {KeyDown::kLock, 0, 0, pc::kCapsLock};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {KeyDown::kLock, 0, 0, pc::kNumLock};
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      if (alt) return {KeyDown::kFullscreen};
      key = pc::CharacterKey(pc::kEnter);
      break;
    case SDL_SCANCODE_ESCAPE: key = pc::CharacterKey(pc::kEscape); break;
    case SDL_SCANCODE_BACKSPACE: key = pc::CharacterKey(pc::kBackspace); break;
    case SDL_SCANCODE_TAB: key = pc::CharacterKey(pc::kTab); break;
    default: break;
  }
  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) key = pc::FunctionKey(code - SDL_SCANCODE_F1 + 1);
  for (const Nav& k : kNav) {
    // The keypad is the navigation block while Num Lock is off; with it on it types digits.
    if (code == k.code || (code == k.keypad && !(mod & KMOD_NUM))) key = pc::NavigationKey(k.key);
  }
  const auto ch = static_cast<uint8_t>(sym > 0 && sym < 0x7F ? sym : 0);
  if (!key && alt) {
    // Letters, digits, - and = by what they type, whatever the layout puts where;
    // other keys by place.
    const bool by_character = (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '=';
    key = pc::CharacterKey(by_character ? ch : UsCharacter(code));
  }
  // Plain and shifted characters come as text events.
  if (!key && ctrl) key = pc::CharacterKey(ch);
  if (!key) return {};

  const std::optional<pc::KeyCode> pressed = pc::CodeOf(*key, mods);
  if (!pressed) return {};
  return {KeyDown::kKey, pressed->ch, pressed->scan, 0};
}

std::string MapText(const char* utf8) {
  std::string out;
  const std::string_view text(utf8);
  size_t pos = 0;
  while (pos < text.size()) {
    const int b = cp437::FromUnicode(cp437::NextUtf8(text, pos));
    // 0 would read as the prefix of an extended key.
    if (b > 0) out += static_cast<char>(b);
  }
  return out;
}

}  // namespace window
