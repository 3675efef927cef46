#pragma once
// Draws the 80x25 text screen as a VGA monitor shows it: 9x16 cells from the
// VGA 8x16 font, colours through the attribute palette into the DAC. Used by the
// window front end and by the screenshot tool.
#include <cstdint>
#include <optional>
#include <vector>

namespace vga {

constexpr int kCellWidth = 9, kCellHeight = 16;
constexpr int kImageWidth = 80 * kCellWidth, kImageHeight = 25 * kCellHeight;  // 720 x 400

// The 16 rows of a character's glyph, top first, bit 7 the leftmost pixel.
const uint8_t* Glyph(uint8_t ch);

struct Cursor {
  int column0, row0;  // from 0, as the BIOS counts
  uint16_t shape;     // as int 10h/01h takes it: start line high byte, end line low byte
};

// The cell rows the cursor covers in a 16-line cell, after the BIOS's cursor
// emulation (an 8-line shape such as 0x0607 is scaled to the cell); nullopt when hidden.
std::optional<std::pair<int, int>> CursorLines(uint16_t shape);

// cells: 4000 bytes of character and attribute; dac: 768 bytes of 6-bit RGB.
// Returns kImageWidth x kImageHeight pixels of 8-bit RGB, row by row.
std::vector<uint8_t> Render(const uint8_t* cells, const uint8_t* dac, const std::optional<Cursor>& cursor = {});

}  // namespace vga
