#pragma once
// The shell's face to the forms: the screen images and ShowScreen, the positions and
// which forms were saved. It stands below both the menus and the forms, so the forms
// never reach up into the shell's menus.
#include <array>
#include <cstdint>

#include "assets/assets.h"
#include "presentation/palette.h"

namespace shell {

enum class PositionKind : uint8_t { Coder, Writer, Artist, Courier, DistributionSite, Headquarters };
constexpr int kPositionCount = 6;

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
extern std::array<bool, kPositionCount> FormSaved;

// Fades out, puts the image on the black display, fades in.
void ShowScreen(const ScreenImage& image);
// Copies an image's cells to the text screen: the middle step of ShowScreen.
void CopyScreen(const ScreenImage& image);

}  // namespace shell
