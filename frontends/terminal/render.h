#pragma once
// Draws the emulated 80x25 screen on a terminal with escape sequences, sending
// only what differs from what the terminal already shows.
#include <array>
#include <cstdint>
#include <string>

#include "frontends/terminal/keys.h"
#include "platform/pc.h"

namespace terminal {

enum class ColourMode {
  kPalette,     // cells in indexed colours 0-15; the terminal's palette follows the DAC (OSC 4)
  kTrueColour,  // every cell in 24-bit colour from the DAC
  k256,         // nearest colours of the 256-colour cube
  k16,          // nearest of the 16 standard colours
};
const char* ModeName(ColourMode mode);

// What the machine shows: cells, DAC and cursor.
struct Screen {
  const uint8_t* cells;  // pc::kScreenBytes: character, attribute
  const uint8_t* dac;    // pc::kDacBytes, 6-bit components
  uint8_t cursor_column0, cursor_row0;
  uint16_t cursor_shape;
};
Screen MachineScreen();

// A DAC component (0-63) in the terminal's 0-255.
uint8_t Component8(uint8_t six_bit);
// Terminal colour index of a PC colour: the PC has blue in bit 0, terminals red.
uint8_t AnsiIndex(uint8_t pc_colour);

class Renderer {
 public:
  Renderer(ColourMode mode, Family family);
  // Appends the bytes that bring the terminal from what it shows to the screen s.
  void Render(const Screen& s, std::string& out);
  // The terminal shows something unknown (start, resize): the next Render repaints all.
  void Invalidate();
  void SetMode(ColourMode mode);
  ColourMode mode() const { return mode_; }

 private:
  static constexpr uint32_t kAny = 0xFFFFFFFF;  // a blank shows no foreground
  struct Cell {
    uint8_t ch;
    uint32_t fg, bg;  // colour keys of the mode
    bool blink;
    bool operator==(const Cell&) const = default;
  };
  void Colours(const Screen& s, std::array<uint32_t, 16>& keys, std::string& out);
  void AppendColour(std::string& out, uint32_t key, bool background) const;
  void MoveTo(std::string& out, int row0, int column0);

  ColourMode mode_;
  Family family_;
  std::array<Cell, pc::kColumns * pc::kRows> shown_{};
  bool cells_valid_ = false;
  std::array<uint32_t, 16> palette_sent_{};  // kPalette: RGB of each terminal colour 0-15
  bool palette_valid_ = false;
  uint32_t sgr_fg_ = kAny, sgr_bg_ = kAny;  // the terminal's current colours
  bool sgr_blink_ = false, sgr_valid_ = false;
  int row0_ = -1, column0_ = -1;  // the terminal's cursor; -1 when unknown
  int cursor_visible_ = -1;       // -1 unknown
  int cursor_style_ = -1;
};

}  // namespace terminal
