/*
 * Turns module bytes back into notation text, refusing first anything CheckModule reports and then
 * order lists or cells the notation cannot express. On success it writes a header, the non-empty
 * patches, one track for each non-empty pattern and channel, each pattern's channel list and the
 * order line. text is only assigned at the end, so a refusal leaves it as it was.
 */
#include "tools/song_decompiler.h"

#include <sstream>
#include <vector>

#include "tools/song_checker.h"
#include "tools/song_shared.h"

namespace song_compiler {

bool Decompile(const uint8_t* m, std::size_t size, const std::string& title, std::string& text, std::string& error) {
  error.clear();
  // Each problem goes on its own line, and the last newline is dropped below.
  for (const Problem& p : CheckModule(m, size)) error += p.what + "\n";
  if (!error.empty()) {
    error.pop_back();
    return false;
  }
  // Integer division counts only whole patterns after kPatternStart.
  const int np = static_cast<int>((size - kPatternStart) / kPatternSize);
  std::vector<int> orders;
  // Bytes 0 to 50 are read. Entries before the first 0xFF become orders, and any later non-0xFF is
  // refused. For example, 3, 0, FF gives orders {3, 0}, while 3, FF, 2 fails at entry 2.
  for (int i = 0; i <= kMaxOrders; ++i) {
    const int e = m[kOrderStart + i];
    if (e != 0xFF && i == kMaxOrders) {
      error = "order byte 50 is never played; the notation leaves it 0xFF";
      return false;
    } else if (e != 0xFF && orders.size() == static_cast<std::size_t>(i)) {
      orders.push_back(e);
    } else if (e != 0xFF) {
      error = "order entry " + std::to_string(i) + " lies after the end marker, where the notation keeps nothing";
      return false;
    }
  }
  // Each row holds 9 two-byte cells, note byte then effect byte, so pattern 1, row 2, channel 3
  // starts at kPatternStart + kPatternSize + 42.
  auto cell = [&](int p, int r, int c) { return m + kPatternStart + kPatternSize * p + (9 * r + c) * 2; };
  for (int p = 0; p < np; ++p)
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kChannels; ++c)
        if (cell(p, r, c)[0] > 0x80) {
          error = "channel " + std::to_string(c) + ", row " + std::to_string(r) + " of pattern " + std::to_string(p) +
                  ": instrument change written as note byte 0x" + Hex2(cell(p, r, c)[0]) + "; the notation writes 0x80";
          return false;
        }
  // The speed on row 0 of the first position, which the notation states as "ticks".
  std::string ticks = "default";
  for (int c = 0; c < kChannels; ++c) {
    const uint8_t* b = cell(orders[0], 0, c);
    // The first channel whose effect high nibble is F wins. Effect 0xF5 gives ticks 6.
    if (!(b[0] & 0x80) && (b[1] >> 4) == 0xF) {
      ticks = std::to_string((b[1] & 15) + 1);
      break;
    }
  }
  std::ostringstream o;
  o << "# Written by hscc from a module: one track for each pattern and channel.\n"
    << "title \"" << title << "\"\npatterns " << np << "\norders " << orders.size() << "\nticks " << ticks << "\n\n";
  // The bank holds 128 twelve-byte patches, and all-zero ones are left out.
  for (int k = 0; k < 128; ++k) {
    bool any = false;
    for (int i = 0; i < 12; ++i) any = any || m[12 * k + i];
    if (!any) continue;
    o << "patch i" << k << " " << k;
    for (int i = 0; i < 12; ++i) o << " " << Hex2(m[12 * k + i]);
    o << "\n";
  }
  for (int p = 0; p < np; ++p) {
    std::string channels;
    for (int c = 0; c < kChannels; ++c) {
      bool any = false;
      // A channel with only zero bytes gets no track and no entry in the channel list.
      for (int r = 0; r < kRows; ++r) any = any || cell(p, r, c)[0] || cell(p, r, c)[1];
      if (!any) continue;
      const std::string name = "p" + std::to_string(p) + "c" + std::to_string(c);
      o << "\ntrack " << name;
      for (int r = 0; r < kRows; ++r) {
        const uint8_t n = cell(p, r, c)[0], e = cell(p, r, c)[1];
        o << (r % 16 == 0 ? "\n " : "") << " ";
        if (n == 0x80) {
          o << "@i" << int{e};
          continue;
        }
        // NoteName(n + 12) turns note byte 48 into MIDI 60, written "C-4".
        o << (n == 0 ? "." : n == 0x7F ? "===" : NoteName(n + 12));
        if (e) o << ":" << Hex2(e);
      }
      channels += std::to_string(c) + " " + name + "\n";
    }
    o << "\npattern p" << p << "\n" << channels;
  }
  o << "\norder";
  for (int e : orders) o << " p" << e;
  o << "\n";
  text = o.str();
  return true;
}

}  // namespace song_compiler
