// The module's stored layout, as the player reads it: what the program needs to
// hand a module to whichever player is linked, here or in a page's audio thread.
#include <algorithm>

#include "platform/hsc_module.h"
#include "platform/sound.h"

namespace sound {
namespace {

constexpr size_t kInstrumentBytes = hsc::kOrderOffset;
constexpr size_t kOrderEntries = hsc::kOrderEntries;
constexpr size_t kPatternBytes = hsc::kPatternBytes;
constexpr size_t kMinModule = hsc::ModuleBytes(1);
constexpr size_t kMaxModule = hsc::ModuleBytes(hsc::kMaxPatterns) + 1;
constexpr uint8_t kLastPattern = 0x31;

}  // namespace

size_t ModuleSize(const uint8_t* module) {
  if (!module) return 0;
  int top = -1;
  for (size_t i = 0; i < kOrderEntries - 1 && module[kInstrumentBytes + i] <= kLastPattern; ++i)
    top = std::max(top, static_cast<int>(module[kInstrumentBytes + i]));
  return top < 0 ? 0 : kMinModule + static_cast<size_t>(top) * kPatternBytes;
}

bool Playable(const uint8_t* module, size_t size) {
  if (!module || size < kMinModule || size > kMaxModule) return false;
  const size_t patterns = (size - kInstrumentBytes - kOrderEntries) / kPatternBytes;
  // The order list as the loader leaves it: anything out of range becomes an end marker.
  auto entry = [&](size_t i) -> uint8_t {
    uint8_t v = module[kInstrumentBytes + i];
    return (v & 0x7F) > kLastPattern || (v & 0x7Fu) >= patterns ? 0xFF : v;
  };
  if (entry(0) >= 0x80) return false;
  for (size_t i = 0; i < kOrderEntries; ++i) {
    uint8_t v = entry(i);
    if (v >= 0x80 && v <= 0xB1 && entry(v & 0x7Fu) >= 0x80) return false;
  }
  return true;
}

}  // namespace sound
