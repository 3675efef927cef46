#pragma once
// The bytes compiled from assets/ at build time.
#include <cstddef>
#include <cstdint>

namespace assets {

// A stored screen image: a header of columns, rows and cell bytes as little-endian
// words, then the cells, character and attribute each.
constexpr size_t kScreenColumns = 80, kScreenRows = 25;
constexpr size_t kScreenCellBytes = kScreenColumns * kScreenRows * 2;
constexpr uint8_t kScreenRecordHeader[] = {kScreenColumns,       0, kScreenRows, 0, kScreenCellBytes & 0xFF,
                                           kScreenCellBytes >> 8};
constexpr size_t kScreenHeaderBytes = sizeof kScreenRecordHeader;
constexpr size_t kScreenRecordBytes = kScreenHeaderBytes + kScreenCellBytes;

// The eleven screen images, one after another in catalogue order.
extern const unsigned char ScreenImages[];
extern const std::size_t ScreenImagesSize;

// The ten music modules, whole and one after another in song order, in three
// groups: songs 1-5, songs 6-9 and song 10.
extern const unsigned char SongGroup1[], SongGroup2[], SongGroup3[];
extern const std::size_t SongGroup1Size, SongGroup2Size, SongGroup3Size;

}  // namespace assets
