#pragma once
// Screen and keyboard primitives: direct cell writes, keys, cursor, waits.
#include <cstdint>
#include <string>

#include "platform/pc_keys.h"

namespace toolkit {

// The waiting spinner's frames and how long each stays (milliseconds).
inline constexpr char SpinnerFrames[4] = {static_cast<char>(0xC4), '\\', '|', '/'};
inline constexpr uint8_t SpinnerDelay = 40;

// The start-up step; nothing is left for it to set, so nothing depends on its order.
void InitScreenUnit();
uint8_t ReadKey();
bool KeyPressed();
// Up and Down move a menu bar over items 1 to count, wrapping at both ends; true
// when scan was one of them.
bool MoveBar(pc::Scan scan, uint8_t& selection, uint8_t count);
void WaitMilliseconds(uint16_t ms);
void SetCursorShape(uint16_t shape);
void SetCursorPos(uint8_t column, uint8_t row);
uint8_t CursorColumn();
uint8_t CursorRow();
void WriteAt(uint8_t column, uint8_t row, uint8_t attribute, const std::string& s);
std::string PadCentre(const std::string& s, uint8_t width, char fill);

// The cell memory WriteAt and the field module write into.
uint8_t* CellMemory();

// Code page 437 upper-casing: a-z and the eight accented letters that have capitals.
uint8_t UpCase(uint8_t c);

}  // namespace toolkit
