#pragma once
// The stored screen images and the fade between them. They stand below both the
// menus and the forms, which both change screens.
#include <cstdint>

#include "assets/assets.h"
#include "presentation/palette.h"

namespace screens {

// The catalogue: one row per image, in catalogue order (numbered from 1), with the
// name the program knows it by and the file under assets/screens/ it is built from.
// assets/CMakeLists.txt reads these rows, so a new image is one row and its file.
#define QUARVEL_SCREENS(ROW)                          \
  ROW(TitleScreen, "01-title")                        \
  ROW(MainMenuScreen, "02-main-menu")                 \
  ROW(InfoScreen, "03-info")                          \
  ROW(PositionMenuScreen, "04-position-menu")         \
  ROW(CoderFormScreen, "05-coder-form")               \
  ROW(WriterFormScreen, "06-writer-form")             \
  ROW(ArtistFormScreen, "07-artist-form")             \
  ROW(CourierFormScreen, "08-courier-form")           \
  ROW(DistSiteFormScreen, "09-distsite-form")         \
  ROW(HeadquartersFormScreen, "10-headquarters-form") \
  ROW(ClosingScreen, "11-closing")

// Each image's catalogue number: kTitleScreen is 1.
#define QUARVEL_SCREEN_NUMBER(name, file) k##name,
enum ScreenNumber : int { kNoScreen, QUARVEL_SCREENS(QUARVEL_SCREEN_NUMBER) kScreenEnd };
#undef QUARVEL_SCREEN_NUMBER
constexpr int kScreenCount = kScreenEnd - 1;

// "04-position-menu" for 4, at index 3.
#define QUARVEL_SCREEN_FILE(name, file) file,
inline constexpr const char* kScreenFiles[] = {QUARVEL_SCREENS(QUARVEL_SCREEN_FILE)};
#undef QUARVEL_SCREEN_FILE

// A stored full-screen picture: a record as assets.h lays it out.
struct ScreenImage {
  const uint8_t* bytes;  // kScreenImageBytes
};

#define QUARVEL_SCREEN_IMAGE(name, file) extern const ScreenImage name;
QUARVEL_SCREENS(QUARVEL_SCREEN_IMAGE)
#undef QUARVEL_SCREEN_IMAGE
constexpr int kScreenImageBytes = static_cast<int>(assets::kScreenRecordBytes);
// The image with catalogue number 1 to kScreenCount.
const ScreenImage& CatalogueImage(int number);

extern presentation::Palette StartupPalette;
extern presentation::Palette BlackPalette;

// Fades out, puts the image on the black display, fades in.
void ShowScreen(const ScreenImage& image);
// Copies an image's cells to the text screen: the middle step of ShowScreen.
void CopyScreen(const ScreenImage& image);

}  // namespace screens
