#pragma once
// What the song checker, compiler and decompiler share: where things lie in a
// module, and how bytes and notes are written.
#include <array>
#include <cstddef>
#include <string>

#include "platform/hsc_module.h"

namespace song_compiler {

// The instrument bank is the module's first bytes, up to the order list.
inline constexpr std::size_t kInstrumentBankBytes = hsc::kOrderOffset;
inline constexpr std::size_t kOrderStart = hsc::kOrderOffset;
inline constexpr std::size_t kPatternStart = hsc::kPatternOffset;
inline constexpr std::size_t kPatternSize = hsc::kPatternBytes;
inline constexpr int kRows = static_cast<int>(hsc::kRows);
inline constexpr int kChannels = static_cast<int>(hsc::kChannels);
inline constexpr int kMaxPatterns = static_cast<int>(hsc::kMaxPatterns);
inline constexpr int kMaxOrders = 50;
// The player's frequency numbers for the twelve notes of an octave.
inline constexpr std::array<int, 12> kFnum = {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

inline std::string Hex2(int v) {
  static const char* digits = "0123456789ABCDEF";
  return std::string{digits[(v >> 4) & 15], digits[v & 15]};
}

// A MIDI number as the notation writes a sounding note: C-4, F#3.
inline std::string NoteName(int midi) {
  static const char* names[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  return std::string(names[((midi % 12) + 12) % 12]) + std::to_string(midi / 12 - 1);
}

}  // namespace song_compiler
