#include "forms/ansi_writer.h"

// The colour writer has no file or screen of its own, so it also serves readers of
// form files that must tell the program's bytes from anything else.
namespace forms {

namespace {

AnsiColourState AnsiState;

const char* const kForeground[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
const char* const kBackground[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

// Indexed by bright before + 2 * bright now + 4 * blink before + 8 * blink now.
constexpr uint8_t kSequenceShape[16] = {0, 1, 2, 0, 1, 1, 3, 3, 4, 5, 6, 4, 0, 5, 2, 0};

std::string g_output;  // the form file's bytes until they go to disk

}  // namespace

void ResetAnsiColourState() { AnsiState = {}; }

void SetAnsiForeground(uint8_t colour) {
  bool blink = colour & 0x80, bright = colour & 0x08;
  const char* f = kForeground[colour & 7];
  const char* b = kBackground[AnsiState.background & 7];
  std::string& out = g_output;
  out += "\x1B[";
  switch (kSequenceShape[AnsiState.bright + 2 * bright + 4 * AnsiState.blink + 8 * blink]) {
    case 0: break;
    case 1:
      out += "0;";
      out += b;
      out += ';';
      break;
    case 2: out += "1;"; break;
    case 3:
      out += "0;1;";
      out += b;
      out += ';';
      break;
    case 4: out += "5;"; break;
    case 5:
      out += "0;5;";
      out += b;
      out += ';';
      break;
    case 6: out += "1;5;"; break;
  }
  out += f;
  out += 'm';
  AnsiState.bright = bright;
  AnsiState.blink = blink;
}

void SetAnsiBackground(uint8_t colour) {
  if (colour > 7) return;
  g_output += "\x1B[";
  g_output += kBackground[colour];
  g_output += 'm';
  AnsiState.background = colour;
}

std::string TakeAnsiBytes() {
  std::string bytes;
  bytes.swap(g_output);
  return bytes;
}

std::string FormAreaAsAnsi(const uint8_t* cells) {
  ResetAnsiColourState();
  g_output.clear();
  uint8_t previous = 0;
  for (size_t cell = 0; cell < kFormAreaCells; ++cell) {
    uint8_t attribute = cells[cell * 2 + 1];
    if (attribute != previous) {
      SetAnsiForeground(attribute & 0x0F);
      SetAnsiBackground(static_cast<uint8_t>(attribute >> 4));
      previous = attribute;
    }
    g_output += static_cast<char>(cells[cell * 2]);
  }
  return TakeAnsiBytes();
}

}  // namespace forms
