// libFuzzer: the key decoder on any bytes. The first byte picks the terminal
// family, whether it sends code page 437 or UTF-8, and a split point; the rest is
// what the terminal sent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frontends/terminal/keys.h"

namespace {

using terminal::KeyDecoder;
using terminal::PcKey;

constexpr uint64_t kStart = 1000;

// Feeds the chunks at one instant, then lets the Escape timeout pass.
std::vector<PcKey> Decode(terminal::KeyDialect family, terminal::Glyphs glyphs,
                          const std::vector<std::string_view>& chunks) {
  KeyDecoder d(family, glyphs);
  for (std::string_view chunk : chunks) d.Feed(chunk, kStart);
  d.Expire(kStart + terminal::kEscapeTimeoutMicros);
  if (d.Deadline() != UINT64_MAX) std::abort();  // something left pending after the timeout
  return {d.keys.begin(), d.keys.end()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto family = static_cast<terminal::KeyDialect>(data[0] % 3);
  auto glyphs = data[0] / 3 % 2 ? terminal::Glyphs::kCp437 : terminal::Glyphs::kUtf8;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<PcKey> whole = Decode(family, glyphs, {bytes});
  // No key from nothing: every key takes at least one byte.
  if (whole.size() > bytes.size()) std::abort();

  std::vector<std::string_view> single;
  for (size_t i = 0; i < bytes.size(); ++i) single.push_back(bytes.substr(i, 1));
  if (Decode(family, glyphs, single) != whole) std::abort();  // split into bytes, the same keys

  size_t cut = bytes.empty() ? 0 : (data[0] / 6) % (bytes.size() + 1);
  if (Decode(family, glyphs, {bytes.substr(0, cut), bytes.substr(cut)}) != whole) std::abort();
  return 0;
}
