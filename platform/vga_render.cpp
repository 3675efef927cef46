/*
 * Turns the PC's 80x25 text memory and DAC palette into a 720x400 RGB image, and remembers what
 * was last shown so callers redraw only on a change. Render walks every cell, takes its glyph from
 * the embedded PSF1 font, maps both attribute nibbles through the attribute palette into DAC
 * triples scaled to 8 bits, and widens each 8-pixel glyph row to the 9-pixel cell. CursorLines
 * turns a BIOS cursor shape into cell rows for both Render and Display::CursorShown.
 * Display::Update snapshots cells, DAC and cursor from pc, and Display::cursor hands that
 * snapshot's cursor to Render.
 */
#include "platform/vga_render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/pc.h"

namespace vga {

// The PSF1 file of the font, embedded at build time; its 256 glyphs follow a 4-byte header.
extern const unsigned char Psf1Font[];
extern const std::size_t Psf1FontSize;

namespace {
constexpr std::size_t kPsf1Header = 4;

std::array<uint8_t, 3> Colour(const uint8_t* dac, int text_colour) {
  // Text colour 0-15 picks an attribute-palette entry, which indexes the DAC's 3-byte RGB triples.
  const uint8_t* entry = dac + pc::kAttributePalette[text_colour] * 3;
  std::array<uint8_t, 3> rgb{};
  // A 6-bit DAC value scales to 8 bits: 63 gives 255, 32 gives 32*255/63 = 129; the mask keeps out
  // the top two bits.
  for (int i = 0; i < 3; ++i) rgb[static_cast<size_t>(i)] = static_cast<uint8_t>((entry[i] & 63) * 255 / 63);
  return rgb;
}
}  // namespace

// Glyphs are 16 bytes each after the header: 'A' (65) starts at 4 + 65*16 = 1044.
const uint8_t* Glyph(uint8_t ch) { return Psf1Font + kPsf1Header + ch * kCellHeight; }

std::optional<std::pair<int, int>> CursorLines(uint16_t shape) {
  if (shape & pc::kCursorHiddenBit) return std::nullopt;
  // The start line sits in bits 8-12 and the end line in bits 0-4.
  int start = shape >> 8 & 0x1F, end = shape & 0x1F;
  // The VGA BIOS scales a shape given for 8-line cells to the 16-line font.
  if (end < 8 && start < 8) {
    // For 0x0607 start 6 and end 7 are adjacent, so start becomes 8*2-2 = 14 and end 8*2-1 = 15;
    // for 0x0007 start becomes 1 and end 15.
    start = end == start + 1 ? (end + 1) * kCellHeight / 8 - 2 : (start + 1) * kCellHeight / 8 - 1;
    end = (end + 1) * kCellHeight / 8 - 1;
  }
  if (start > end || start >= kCellHeight) return std::nullopt;  // a VGA shows no cursor then
  // An end past the cell is clipped to its last row.
  if (end >= kCellHeight) end = kCellHeight - 1;
  return std::pair{start, end};
}

std::vector<uint8_t> Render(const uint8_t* cells, const uint8_t* dac, const std::optional<Cursor>& cursor) {
  // 720 * 400 * 3 = 864000 bytes, all background until drawn.
  std::vector<uint8_t> image(static_cast<size_t>(kImageWidth) * kImageHeight * 3);
  std::optional<std::pair<int, int>> lines;
  if (cursor) lines = CursorLines(cursor->shape);
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) {
      // Each cell is two bytes: the character, then its attribute.
      const uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
      // Bit 7 would blink; shown steadily, it only limits the background to colours 0-7.
      const auto fg = Colour(dac, attr & 0x0F), bg = Colour(dac, (attr >> 4) & 0x07);
      const uint8_t* glyph = Glyph(ch);
      // Only 0xC0-0xDF get the ninth column filled, so box-drawing lines join across cells.
      const bool line_graphics = ch >= 0xC0 && ch <= 0xDF;
      const bool cursor_here = lines && cursor->column0 == col && cursor->row0 == row;
      for (int y = 0; y < kCellHeight; ++y) {
        // Shifting left one puts the glyph in bits 8-1 and leaves bit 0, the ninth column, blank
        // unless filled below.
        int bits = glyph[y] << 1;
        if (line_graphics) bits |= glyph[y] & 1;  // the ninth column repeats the eighth
        // Cursor rows paint all nine pixels in the foreground colour.
        if (cursor_here && y >= lines->first && y <= lines->second) bits = 0x1FF;
        uint8_t* out = &image[((static_cast<size_t>(row) * kCellHeight + y) * kImageWidth + col * kCellWidth) * 3];
        for (int x = 0; x < kCellWidth; ++x) {
          // Pixel 0 reads bit 8, the glyph's bit 7, so the leftmost pixel comes first.
          const auto& c = (bits >> (8 - x)) & 1 ? fg : bg;
          out[x * 3] = c[0];
          out[x * 3 + 1] = c[1];
          out[x * 3 + 2] = c[2];
        }
      }
    }
  return image;
}

// Even-numbered blink periods show the cursor, odd ones hide it.
bool CursorBlinkOn(uint64_t now_us) { return (now_us / kBlinkMicros) % 2 == 0; }

bool Display::CursorShown() { return pc::CursorVisible() && CursorLines(pc::CursorShape()).has_value(); }

uint64_t Display::WakeFor(uint64_t now_us, uint64_t until) {
  // The next blink edge is the next multiple of kBlinkMicros after now_us; it cuts the wait short
  // only while a cursor is shown.
  return CursorShown() ? std::min(until, (now_us / kBlinkMicros + 1) * kBlinkMicros) : until;
}

bool Display::Update(uint64_t now_us, bool force) {
  const bool cursor_on = CursorShown() && CursorBlinkOn(now_us);
  const bool palette_load = pc::DacWrites() != dac_writes_;
  // A cursor move or shape change counts only while the cursor is on, since a hidden cursor shows
  // no difference.
  const bool cursor_moved = cursor_on && (pc::CursorColumn0() != cursor_col_ || pc::CursorRow0() != cursor_row_ ||
                                          pc::CursorShape() != cursor_shape_);
  // With nothing changed nothing is copied, and the last snapshot stays as it was.
  if (!force && !palette_load && !cursor_moved && cursor_on == cursor_on_ &&
      std::memcmp(cells_.data(), pc::TextMemory(), cells_.size()) == 0)
    return false;
  std::memcpy(cells_.data(), pc::TextMemory(), cells_.size());
  std::memcpy(dac_.data(), pc::Dac(), dac_.size());
  dac_writes_ = pc::DacWrites();
  cursor_col_ = pc::CursorColumn0();
  cursor_row_ = pc::CursorRow0();
  cursor_shape_ = pc::CursorShape();
  cursor_on_ = cursor_on;
  // palette_load_ says only whether this update took a new palette; the next update overwrites it.
  palette_load_ = palette_load;
  return true;
}

std::optional<Cursor> Display::cursor() const {
  if (!cursor_on_) return std::nullopt;
  return Cursor{cursor_col_, cursor_row_, cursor_shape_};
}

}  // namespace vga
