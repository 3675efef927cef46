#pragma once
// The display palette: read, write at vertical retrace, fade to and from black.
#include <array>
#include <cstdint>

namespace presentation {

using Palette = std::array<uint8_t, 768>;

using PaletteWriter = void (*)(const Palette& pal);
// Chosen once by InitPaletteUnit (or by the first write, if that comes first);
// every palette write goes through it. A hardware choice is kept in a procedure
// variable, even where, as here, only one writer is offered.
extern PaletteWriter SetPalette;

void InitPaletteUnit();
void ReadPalette(Palette& pal);
void FadeOut(Palette pal);
void FadeIn(Palette pal);
// This machine has one processor kind, so one writer serves: the whole palette in
// one burst at the start of a retrace.
void SetPaletteBlock(const Palette& pal);

}  // namespace presentation
