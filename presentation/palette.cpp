/*
 * Writes and fades the 768-byte DAC palette through the SetPalette procedure variable. Its first
 * value, ChooseAndWrite, installs SetPaletteBlock and passes the write on, so a write before
 * InitPaletteUnit still lands. Each fade step is one whole-palette write, each waiting for
 * retrace.
 */
#include "presentation/palette.h"

#include "platform/pc.h"

namespace presentation {

namespace {
// The writer until the choice is made: a palette write before InitPaletteUnit makes it.
void ChooseAndWrite(const Palette& pal) {
  InitPaletteUnit();
  SetPalette(pal);
}
}  // namespace

PaletteWriter SetPalette = ChooseAndWrite;

void InitPaletteUnit() { SetPalette = SetPaletteBlock; }

void ReadPalette(Palette& pal) { pc::ReadDac(pal.data()); }

void SetPaletteBlock(const Palette& pal) {
  pc::WaitRetrace();
  pc::WriteDac(pal.data());
}

void FadeOut(Palette pal) {
  Palette work = pal;
  // 64 steps take every 6-bit value, at most 63, down to 0.
  for (int step = 0; step <= 63; ++step) {
    for (uint8_t& v : work)
      if (v != 0) --v;
    SetPalette(work);
  }
}

void FadeIn(Palette pal) {
  const Palette& target = pal;
  Palette work;
  ReadPalette(work);
  // Fades start from whatever the DAC holds now, read back first.
  for (int step = 1; step <= 63; ++step) {
    for (size_t i = 0; i < work.size(); ++i)
      if (work[i] != target[i]) ++work[i];
    SetPalette(work);
  }
}

}  // namespace presentation
