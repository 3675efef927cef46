#pragma once
// The eleven screen images and the fade between them. They stand below both the
// menus and the forms, which both change screens.
#include <cstdint>

#include "assets/assets.h"
#include "presentation/palette.h"

namespace screens {

// A stored full-screen picture: a record as assets.h lays it out.
struct ScreenImage {
  const uint8_t* bytes;  // kScreenImageBytes
};

extern const ScreenImage TitleScreen, MainMenuScreen, InfoScreen, PositionMenuScreen, CoderFormScreen, WriterFormScreen,
    ArtistFormScreen, CourierFormScreen, DistSiteFormScreen, HeadquartersFormScreen, ClosingScreen;
constexpr int kScreenImageBytes = static_cast<int>(assets::kScreenRecordBytes);
// The images in catalogue order, 1 to 11 at indices 0 to 10.
const ScreenImage& CatalogueImage(int number);

extern presentation::Palette StartupPalette;
extern presentation::Palette BlackPalette;

// Fades out, puts the image on the black display, fades in.
void ShowScreen(const ScreenImage& image);
// Copies an image's cells to the text screen: the middle step of ShowScreen.
void CopyScreen(const ScreenImage& image);

}  // namespace screens
