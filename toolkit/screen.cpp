/*
 * Adapts the pc platform layer to 1-based screen coordinates and to the toolkit's helpers. Cursor
 * positions are shifted by one on the way in and out, and key reads and waits pass straight
 * through. WriteAt stores character and attribute byte pairs directly into the text cell memory
 * that CellMemory returns.
 */
#include "toolkit/screen.h"

#include "platform/pc.h"

namespace toolkit {

void InitScreenUnit() {}

// Mode 7 would put the cells at B000h; this machine's only text mode is the colour one.
uint8_t* CellMemory() { return pc::TextMemory(); }

uint8_t ReadKey() { return pc::DosReadKey(); }
bool KeyPressed() { return pc::DosKeyWaiting(); }

// With count 5, Down on 5 wraps to 1 and Up on 1 wraps to 5; any other key leaves selection alone
// and gives false.
bool MoveBar(pc::Scan scan, uint8_t& selection, uint8_t count) {
  if (scan == pc::Scan::kDown)
    selection = selection == count ? 1 : static_cast<uint8_t>(selection + 1);
  else if (scan == pc::Scan::kUp)
    selection = selection == 1 ? count : static_cast<uint8_t>(selection - 1);
  else
    return false;
  return true;
}

void WaitMilliseconds(uint16_t ms) { pc::WaitMicros(static_cast<uint32_t>(ms) * 1000u); }

void SetCursorShape(uint16_t shape) { pc::SetCursorShape(shape); }

void SetCursorPos(uint8_t column, uint8_t row) {
  pc::SetCursorPosition(static_cast<uint8_t>(column - 1), static_cast<uint8_t>(row - 1));
}

uint8_t CursorColumn() { return static_cast<uint8_t>(pc::CursorColumn0() + 1); }
uint8_t CursorRow() { return static_cast<uint8_t>(pc::CursorRow0() + 1); }

void WriteAt(uint8_t column, uint8_t row, uint8_t attribute, const std::string& s) {
  if (s.empty()) return;
  // The offset is 16-bit, as in the segment, so no string can reach outside it.
  auto first = static_cast<uint16_t>((row - 1) * pc::ScreenColumns() + (column - 1));
  uint8_t* cells = CellMemory();
  for (size_t i = 0; i < s.size() && i < 255; ++i) {
    auto off = static_cast<uint16_t>((first + i) * 2);
    cells[off] = static_cast<uint8_t>(s[i]);
    cells[static_cast<uint16_t>(off + 1)] = attribute;
  }
}

std::string PadCentre(const std::string& s, uint8_t width, char fill) {
  std::string result(width, fill);
  if (s.size() > width) return s.substr(0, width);
  // Extra fill goes on the right: "ab" in width 5 starts at 1, giving one fill before it and two
  // after.
  size_t start = (width - s.size()) / 2;
  result.replace(start, s.size(), s);
  return result;
}

uint8_t UpCase(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 32);
  switch (c) {
    case 0x84: return 0x8E;
    case 0x81: return 0x9A;
    case 0x94: return 0x99;
    case 0x86: return 0x8F;
    case 0x91: return 0x92;
    case 0x82: return 0x90;
    case 0xA4: return 0xA5;
    case 0x87: return 0x80;
    default: return c;
  }
}

}  // namespace toolkit
