/*
 * Binds each catalogue screen name to its record in the embedded image block, and shows images
 * with a fade. Numbers count from 1, so image n starts (n-1) * kScreenImageBytes in. ShowScreen
 * fades in to StartupPalette, so that palette must hold the real colours first, as StartUp reads
 * it before any screen is shown.
 */
#include <cstring>

#include "assets/assets.h"
#include "platform/pc.h"
#include "screens/screens.h"

namespace screens {

presentation::Palette StartupPalette;
presentation::Palette BlackPalette;

namespace {
const uint8_t* Record(int number) { return assets::ScreenImages + (number - 1) * kScreenImageBytes; }
}  // namespace

#define QUARVEL_SCREEN_IMAGE(name, file) const ScreenImage name{Record(k##name)};
QUARVEL_SCREENS(QUARVEL_SCREEN_IMAGE)
#undef QUARVEL_SCREEN_IMAGE

const ScreenImage& CatalogueImage(int number) {
#define QUARVEL_SCREEN_ADDRESS(name, file) &name,
  static const ScreenImage* const kAll[] = {QUARVEL_SCREENS(QUARVEL_SCREEN_ADDRESS)};
#undef QUARVEL_SCREEN_ADDRESS
  // Index number - 1: kTitleScreen (1) is kAll[0].
  return *kAll[number - 1];
}

void CopyScreen(const ScreenImage& image) {
  // Only the cells are copied; the record's header bytes are skipped.
  std::memcpy(pc::TextMemory(), image.bytes + assets::kScreenHeaderBytes, assets::kScreenCellBytes);
}

void ShowScreen(const ScreenImage& image) {
  presentation::FadeOut(StartupPalette);
  // Black before the copy, so the new image does not flash before its fade in.
  presentation::SetPalette(BlackPalette);
  CopyScreen(image);
  presentation::FadeIn(StartupPalette);
}

}  // namespace screens
