#include "frontends/window/keymap.h"

#include <string_view>

#include "platform/cp437.h"
#include "platform/pc.h"

namespace window {
namespace {

// Scan codes of the letter keys, 'a' to 'z'.
constexpr uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The grey navigation keys: plain, with Ctrl, with Alt.
struct Nav {
  SDL_Scancode code, keypad;
  uint8_t plain, ctrl, alt;
};
constexpr Nav kNav[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, 0x47, 0x77, 0x97},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, 0x48, 0x8D, 0x98},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, 0x49, 0x84, 0x99},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, 0x4B, 0x73, 0x9B},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, 0x4D, 0x74, 0x9D},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, 0x4F, 0x75, 0x9F},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, 0x50, 0x91, 0xA0},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, 0x51, 0x76, 0xA1},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, 0x52, 0x92, 0xA2},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, 0x53, 0x93, 0xA3},
};

KeyDown Key(uint8_t ch, uint8_t scan) { return {KeyDown::kKey, ch, scan, 0}; }
KeyDown Extended(uint8_t scan) { return Key(0, scan); }

}  // namespace

uint8_t PcScan(SDL_Scancode code) {
  if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return kLetterScan[code - SDL_SCANCODE_A];
  if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_0) return static_cast<uint8_t>(0x02 + (code - SDL_SCANCODE_1));
  switch (code) {
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    default: return 0;
  }
}

namespace {}  // namespace

KeyDown MapKeyDown(SDL_Keycode sym, SDL_Scancode code, uint16_t mod) {
  // AltGr (reported as Mode) types characters, so it is not Alt; Ctrl+Alt neither.
  const bool shift = mod & KMOD_SHIFT, ctrl = mod & KMOD_CTRL;
  const bool alt = (mod & KMOD_ALT) && !(mod & KMOD_MODE);
  if (ctrl && alt) return {};

  switch (code) {
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_SCROLLLOCK:
      if (ctrl) return {KeyDown::kBreak};
      if (code == SDL_SCANCODE_SCROLLLOCK) return {KeyDown::kLock, 0, 0, pc::kScrollLock};
      return {};
    case SDL_SCANCODE_CAPSLOCK:
      return {KeyDown::kLock, 0, 0, pc::kCapsLock};
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return {KeyDown::kLock, 0, 0, pc::kNumLock};
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      if (alt) return {KeyDown::kFullscreen};
      return Key(ctrl ? 10 : 13, 0x1C);
    case SDL_SCANCODE_ESCAPE:
      return Key(27, 0x01);
    case SDL_SCANCODE_BACKSPACE:
      return alt ? Extended(0x0E) : Key(ctrl ? 0x7F : 8, 0x0E);
    case SDL_SCANCODE_TAB:
      return shift ? Extended(0x0F) : Key(9, 0x0F);
    default:
      break;
  }

  if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F10) {
    const auto n = static_cast<uint8_t>(code - SDL_SCANCODE_F1);
    return Extended(static_cast<uint8_t>((alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B) + n));
  }
  if (code == SDL_SCANCODE_F11 || code == SDL_SCANCODE_F12) {
    const uint8_t n = code == SDL_SCANCODE_F12;
    return Extended(static_cast<uint8_t>((alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85) + n));
  }
  for (const Nav& k : kNav) {
    // The keypad is the navigation block while Num Lock is off; with it on it types digits.
    if (code == k.code || (code == k.keypad && !(mod & KMOD_NUM)))
      return Extended(alt ? k.alt : ctrl ? k.ctrl : k.plain);
  }

  if (sym >= 'a' && sym <= 'z') {
    // By the letter, whatever the layout puts where.
    const uint8_t scan = kLetterScan[sym - 'a'];
    if (alt) return Extended(scan);
    if (ctrl) return Key(static_cast<uint8_t>(sym - 'a' + 1), scan);
    return {};
  }
  if (alt) {
    if (sym >= '1' && sym <= '9') return Extended(static_cast<uint8_t>(0x78 + (sym - '1')));
    if (sym == '0') return Extended(0x81);
    if (sym == '-') return Extended(0x82);
    if (sym == '=') return Extended(0x83);
    if (code != SDL_SCANCODE_SPACE && PcScan(code)) return Extended(PcScan(code));
  }
  if (ctrl) {
    switch (sym) {
      case '[': return Key(0x1B, 0x1A);
      case '\\': return Key(0x1C, 0x2B);
      case ']': return Key(0x1D, 0x1B);
      case '6': return Key(0x1E, 0x07);
      case '-': return Key(0x1F, 0x0C);
      case '2': return Extended(0x03);  // Ctrl-@, the NUL character
      default: break;
    }
  }
  return {};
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
