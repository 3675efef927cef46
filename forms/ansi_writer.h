#pragma once
// Writes the form area of the text screen (rows 4 to 21) to a file as ANSI art.
#include <cstddef>
#include <cstdint>
#include <string>

namespace forms {

// What the writer has told the file so far; it decides when a reset is needed.
struct AnsiColourState {
  uint8_t background = 0;  // 0-7
  bool bright = false;
  bool blink = false;
};

void ResetAnsiColourState();
// Both append their sequence to the form file being written.
void SetAnsiForeground(uint8_t colour);
void SetAnsiBackground(uint8_t colour);
// Writes the file in full or ends the program with a run-time error; an earlier
// file of the same name is replaced only once the new one is complete.
void SaveFormAsAnsi(const std::string& file_name);

// Rows 4 to 21 of the screen, 18 rows of 80 cells.
constexpr size_t kFormAreaCells = 18 * 80;
// The form file of kFormAreaCells cells (character and attribute byte each), as
// SaveFormAsAnsi writes it. Uses the colour writer's state, so one caller at a time.
std::string FormAreaAsAnsi(const uint8_t* cells);

// The bytes the colour writer has produced and not yet handed to a file; taking
// them empties the buffer.
std::string TakeAnsiBytes();

// Where each failing file operation reports itself ("Runtime error NNN at SSSS:OOOO.").
constexpr uint16_t kWriterSegment = 0x14A2;
constexpr uint16_t kCreateOffset = 0x0061, kWriteOffset = 0x00C4, kCloseOffset = 0x00F0, kRenameOffset = 0x0112;
// The DOS error number for an operating-system error code.
int DosErrorNumber(int os_error);

}  // namespace forms
