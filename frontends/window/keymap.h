#pragma once
// PC keyboard codes for SDL key events: what the BIOS puts in its buffer when the
// same key is pressed on a PC keyboard.
#include <SDL_keyboard.h>

#include <cstdint>
#include <string>

namespace window {

struct KeyDown {
  enum Kind : uint8_t {
    kText,        // nothing here: the text event that follows carries the character
    kKey,         // push (ch, scan)
    kBreak,       // Ctrl-Break
    kLock,        // toggle the status byte bit `lock`
    kFullscreen,  // Alt+Enter: the window's own key, not the program's
  };
  Kind kind = kText;
  uint8_t ch = 0, scan = 0, lock = 0;
};

// A key press with the modifiers held (SDL_Keymod bits).
KeyDown MapKeyDown(SDL_Keycode sym, SDL_Scancode code, uint16_t mod);

// The scan code of a key of the main block (letters, digits, punctuation, space), by
// its place on the keyboard; 0 for others. Typed characters carry it, as on the PC.
uint8_t PcScan(SDL_Scancode code);

// Typed text (UTF-8) as code page 437 bytes; characters it lacks are dropped.
std::string MapText(const char* utf8);

}  // namespace window
