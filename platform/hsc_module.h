#pragma once
// The layout of an HSC-Tracker module, as the song compiler writes it and the
// player reads it: 128 instruments of 12 bytes, 51 order entries, then up to 50
// patterns of 64 rows x 9 channels x 2 bytes (note, effect).
#include <cstddef>

namespace hsc {

constexpr std::size_t kInstruments = 128, kInstrumentBytes = 12;
constexpr std::size_t kOrderOffset = kInstruments * kInstrumentBytes;
constexpr std::size_t kOrderEntries = 51;
constexpr std::size_t kPatternOffset = kOrderOffset + kOrderEntries;
constexpr std::size_t kRows = 64, kChannels = 9, kCellBytes = 2;
constexpr std::size_t kPatternBytes = kRows * kChannels * kCellBytes;
constexpr std::size_t kMaxPatterns = 50;

// The bytes of a module with the given number of patterns.
constexpr std::size_t ModuleBytes(std::size_t patterns) { return kPatternOffset + patterns * kPatternBytes; }
// Where the cell of a pattern, row and channel starts.
constexpr std::size_t CellOffset(std::size_t pattern, std::size_t row, std::size_t channel) {
  return ModuleBytes(pattern) + (row * kChannels + channel) * kCellBytes;
}

}  // namespace hsc
