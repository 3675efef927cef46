#pragma once
// Data-entry fields with picture masks: the registry, and the edit loop.
#include <cstdint>
#include <string>

namespace toolkit {

constexpr uint8_t Placeholder = 0xFA;
constexpr uint8_t FieldForeground = 11;
constexpr uint8_t FieldBackground = 0;

void InitFieldUnit();
// variable points at the caller's variable of the kind the type letter names:
// S std::string, I int16_t, W uint16_t, L int32_t, Y uint8_t, B uint8_t (boolean).
void DeclareField(uint8_t column, uint8_t row, void* variable, const std::string& mask, char type);
void ClearFields();
void EditFields();

}  // namespace toolkit
