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

const ScreenImage TitleScreen{Record(1)}, MainMenuScreen{Record(2)}, InfoScreen{Record(3)},
    PositionMenuScreen{Record(4)}, CoderFormScreen{Record(5)}, WriterFormScreen{Record(6)}, ArtistFormScreen{Record(7)},
    CourierFormScreen{Record(8)}, DistSiteFormScreen{Record(9)}, HeadquartersFormScreen{Record(10)},
    ClosingScreen{Record(11)};

const ScreenImage& CatalogueImage(int number) {
  static const ScreenImage* const kAll[] = {
      &TitleScreen,        &MainMenuScreen,         &InfoScreen,       &PositionMenuScreen,
      &CoderFormScreen,    &WriterFormScreen,       &ArtistFormScreen, &CourierFormScreen,
      &DistSiteFormScreen, &HeadquartersFormScreen, &ClosingScreen};
  return *kAll[number - 1];
}

void CopyScreen(const ScreenImage& image) {
  std::memcpy(pc::TextMemory(), image.bytes + assets::kScreenHeaderBytes, assets::kScreenCellBytes);
}

void ShowScreen(const ScreenImage& image) {
  presentation::FadeOut(StartupPalette);
  presentation::SetPalette(BlackPalette);
  CopyScreen(image);
  presentation::FadeIn(StartupPalette);
}

}  // namespace screens
