#pragma once
// Data-entry fields with picture masks: the registry, and the edit loop.
#include <array>
#include <cstdint>
#include <string>

namespace toolkit {

constexpr uint8_t Placeholder = 0xFA;
constexpr uint8_t FieldForeground = 11;
constexpr uint8_t FieldBackground = 0;
constexpr int kFieldSlots = 255;

struct FieldRecord {
  uint8_t column, row;
  std::string mask;
  void* variable;
  char type;  // upper case
};

// Slots 1..FieldCount are in use; slot 0 stays empty so slot numbers are field numbers.
extern std::array<FieldRecord, kFieldSlots + 1> FieldTable;
extern uint8_t FieldCount;
// The field being edited; 0 once editing has ended.
extern uint8_t CurrentField;

void InitFieldUnit();
// variable points at the caller's variable of the kind the type letter names:
// S std::string, I int16_t, W uint16_t, L int32_t, Y uint8_t, B uint8_t (boolean).
void DeclareField(uint8_t column, uint8_t row, void* variable, const std::string& mask, char type);
void ClearFields();
// Draws every field, then edits them in turn until the user leaves; clears them after.
void EditFields();

}  // namespace toolkit
