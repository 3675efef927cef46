#include "toolkit/colour_text.h"

#include "platform/pc.h"

namespace toolkit {
namespace {
// Digits are not validated: anything but '0'-'9' counts from 'A' = 10, even below '0'.
int DigitValue(unsigned char c) { return c >= '0' && c <= '9' ? c - 48 : c - 55; }
}  // namespace

void WriteColourCoded(const std::string& s) {
  size_t n = s.size();
  for (size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c == '@' && i + 1 < n) {
      ++i;
      if (s[i] == 'X') {
        // An unfinished code at the end of the string is dropped.
        if (i + 2 >= n) return;
        int value =
            16 * DigitValue(static_cast<unsigned char>(s[i + 1])) + DigitValue(static_cast<unsigned char>(s[i + 2]));
        pc::ConsoleAttribute() = static_cast<uint8_t>(value & 0xFF);
        i += 2;
        continue;
      }
      c = static_cast<unsigned char>(s[i]);
    } else if (c == '@') {
      return;  // a lone '@' at the very end
    }
    pc::ConsoleWrite(c);
  }
}

}  // namespace toolkit
