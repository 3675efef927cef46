#pragma once
// The application shell: entry, main menu, screens, position menu, pause prompt.
#include <array>
#include <cstdint>

#include "presentation/palette.h"

namespace shell {

enum class PositionKind : uint8_t { Coder, Writer, Artist, Courier, DistributionSite, Headquarters };
constexpr int kPositionCount = 6;

// A stored full-screen picture: 6-byte header, then 2000 cells of character and attribute.
struct ScreenImage {
  const uint8_t* bytes;  // 4006 bytes
};

extern const ScreenImage TitleScreen, MainMenuScreen, InfoScreen, PositionMenuScreen, CoderFormScreen, WriterFormScreen,
    ArtistFormScreen, CourierFormScreen, DistSiteFormScreen, HeadquartersFormScreen, ClosingScreen;
constexpr int kScreenImageBytes = 4006;
// The images in catalogue order, 1 to 11 at indices 0 to 10.
const ScreenImage& CatalogueImage(int number);

extern presentation::Palette StartupPalette;
extern presentation::Palette BlackPalette;
extern std::array<bool, kPositionCount> FormSaved;
// The last key read by the menus and forms.
extern uint8_t LastKey;

// Fades out, puts the image on the black display, fades in.
void ShowScreen(const ScreenImage& image);
// Copies an image's cells to the text screen: the middle step of ShowScreen.
void CopyScreen(const ScreenImage& image);

void PausePrompt();
void PositionMenu();

// The program from start-up to its orderly end (status 0).
void RunProgram();

}  // namespace shell
