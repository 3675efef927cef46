#pragma once
// Draws the 80x25 text screen as a VGA monitor shows it: 9x16 cells from the
// VGA 8x16 font, colours through the attribute palette into the DAC. Used by the
// window and web front ends and by the screenshot tool.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/pc.h"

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

// The cursor toggles every 16 frames of the 70 Hz display.
constexpr uint64_t kBlinkMicros = 16 * 1000000ull / pc::kRetraceHz;
bool CursorBlinkOn(uint64_t now_us);

// What a VGA display last showed of the PC: cells, palette and cursor, the blink
// included. The window and the web page draw only when Update finds a change.
class Display {
 public:
  // From now on a palette load is a DAC write after this point.
  void Start() { dac_writes_ = pc::DacWrites(); }
  // Takes what the PC shows at now_us when it differs from what was taken last, or
  // when forced; true when it took it.
  bool Update(uint64_t now_us, bool force);
  // The program shows a cursor: visible, in a shape the VGA draws.
  static bool CursorShown();
  // When a wait must end at the latest to show the cursor's next blink edge.
  static uint64_t WakeFor(uint64_t now_us, uint64_t until);

  const uint8_t* cells() const { return cells_.data(); }
  const uint8_t* dac() const { return dac_.data(); }
  std::optional<Cursor> cursor() const;
  bool cursor_on() const { return cursor_on_; }
  bool palette_load() const { return palette_load_; }  // the last update took a new palette

 private:
  std::array<uint8_t, pc::kScreenBytes> cells_{};
  std::array<uint8_t, pc::kDacBytes> dac_{};
  uint64_t dac_writes_ = 0;
  int cursor_col_ = -1, cursor_row_ = -1;
  uint16_t cursor_shape_ = 0;
  bool cursor_on_ = false, palette_load_ = false;
};

}  // namespace vga
