#pragma once
// The cells of a stored screen image, by column and row from 1: character, then attribute.
#include <cstdint>
#include <string>

#include "screens/screens.h"

namespace imagetest {

inline const uint8_t* Cell(const screens::ScreenImage& image, int column, int row) {
  return image.bytes + assets::kScreenHeaderBytes + ((row - 1) * 80 + (column - 1)) * 2;
}
// By catalogue number, 1 to 11.
inline const uint8_t* Cell(int image, int column, int row) { return Cell(screens::CatalogueImage(image), column, row); }

// The characters of a run along one row.
inline std::string Text(int image, int column, int row, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) s += static_cast<char>(Cell(image, column + i, row)[0]);
  return s;
}

}  // namespace imagetest
