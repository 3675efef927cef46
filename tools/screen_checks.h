#pragma once
// What the program relies on in the catalogue pictures: the cells it draws
// over or prints around (menu lines, help box, form labels, field placeholders,
// frames), the colours of the form rows, and the blank rows 24 and 25. The tests
// run these on the stored images; screen-convert runs them on a picture brought in
// for a slot.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "screens/screens.h"

namespace screen_checks {

inline constexpr int kImages = screens::kScreenCount;

// One cell (or, with column 0, one whole row) that is not as the program needs it.
struct BrokenCell {
  int image, row, column;
  std::string found, wanted, why;
};

// The cells of each catalogue picture, 4000 bytes each, in catalogue order.
using Catalogue = std::array<const uint8_t*, kImages>;

// Every broken cell of every picture; relations between pictures (the forms share
// the main menu's title bar) are reported on the picture that differs.
std::vector<BrokenCell> CheckCatalogue(const Catalogue& images);

// WCAG contrast of two text colours (0-15) as the standard VGA palette shows them.
double Contrast(int colour, int other);
// Letters and digits (ASCII, the accented letters of code page 437 and the "¡" the
// exit item spells its i with): they carry the words and must read at 4.5:1. Lines,
// dots, blocks and punctuation are drawing and may fade into the dark.
bool TextCharacter(uint8_t ch);

// "04-position-menu" for 4.
const char* SlotName(int image);

// "image 5 (05-coder-form), row 6, column 3: found ..., wanted ... (why)".
std::string Describe(const BrokenCell& cell);

}  // namespace screen_checks
