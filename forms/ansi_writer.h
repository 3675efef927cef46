#pragma once
// Writes the form area of the text screen (rows 4 to 21) to a file as ANSI art.
#include <cstdint>
#include <string>

namespace forms {

struct AnsiColourState {
  uint8_t background;  // 0-7
  bool bright;
  bool blink;
};
extern AnsiColourState AnsiState;

void ResetAnsiColourState();
void SetAnsiForeground(uint8_t colour);
void SetAnsiBackground(uint8_t colour);
void SaveFormAsAnsi(const std::string& file_name);

}  // namespace forms
