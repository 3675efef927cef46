#pragma once
// The bytes compiled from assets/ at build time.
#include <cstddef>

namespace assets {

// The eleven 4006-byte screen images, one after another in catalogue order.
extern const unsigned char ScreenImages[];
extern const std::size_t ScreenImagesSize;

}  // namespace assets
