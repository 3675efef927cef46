#pragma once
// The bytes compiled from assets/ at build time.
#include <cstddef>

namespace assets {

// The eleven 4006-byte screen images, one after another in catalogue order.
extern const unsigned char ScreenImages[];
extern const std::size_t ScreenImagesSize;

// The ten music modules, whole and one after another in song order, in three
// groups: songs 1-5, songs 6-9 and song 10.
extern const unsigned char SongGroup1[], SongGroup2[], SongGroup3[];
extern const std::size_t SongGroup1Size, SongGroup2Size, SongGroup3Size;

}  // namespace assets
