/*
 * Converts between code page 437 bytes and Unicode, and between Unicode and UTF-8. kGlyphs gives
 * each byte's character, and Reverse builds the inverse map that FromUnicode consults once, on
 * first use. FromUtf8 runs NextUtf8 and FromUnicode over a whole text.
 */
#include "platform/cp437.h"

#include <array>
#include <unordered_map>

namespace cp437 {
namespace {

constexpr std::array<char32_t, 256> kGlyphs = {
    U' ', U'☺', U'☻',  U'♥',      U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼', U'►', U'◄',
    U'↕', U'‼', U'¶',  U'§',      U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼', U' ', U'!', U'"', U'#',
    U'$', U'%', U'&',  U'\'',     U'(', U')', U'*', U'+', U',', U'-', U'.', U'/', U'0', U'1', U'2', U'3', U'4', U'5',
    U'6', U'7', U'8',  U'9',      U':', U';', U'<', U'=', U'>', U'?', U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G',
    U'H', U'I', U'J',  U'K',      U'L', U'M', U'N', U'O', U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y',
    U'Z', U'[', U'\\', U']',      U'^', U'_', U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k',
    U'l', U'm', U'n',  U'o',      U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}',
    U'~', U'⌂', U'Ç',  U'ü',      U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ',  U'ô',      U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ', U'á', U'í',
    U'ó', U'ú', U'ñ',  U'Ñ',      U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»', U'░', U'▒', U'▓', U'│',
    U'┤', U'╡', U'╢',  U'╖',      U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├', U'─', U'┼',
    U'╞', U'╟', U'╚',  U'╔',      U'╩', U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫',
    U'╪', U'┘', U'┌',  U'█',      U'▄', U'▌', U'▐', U'▀', U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ',
    U'Ω', U'δ', U'∞',  U'φ',      U'ε', U'∩', U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√',
    U'ⁿ', U'²', U'■',  U'\u00A0',
};

const std::unordered_map<char32_t, uint8_t>& Reverse() {
  // Built once on the first call and never freed, so the map stays valid for the rest of the
  // process.
  static const auto* map = [] {
    // operator[] overwrites, so where two bytes share a glyph the lowest byte wins. Byte 0 is
    // never entered, so FromUnicode never returns 0.
    auto* m = new std::unordered_map<char32_t, uint8_t>;
    // Later bytes first so that the blank maps to 0x20, not 0x00.
    for (int b = 255; b >= 1; --b) (*m)[kGlyphs[static_cast<size_t>(b)]] = static_cast<uint8_t>(b);
    // Look-alikes a keyboard or an editor may produce.
    m->emplace(U'ß', 0xE1);
    // emplace leaves an existing entry as it is, so these lines only add characters the table does
    // not already hold.
    m->emplace(U'β', 0xE1);
    m->emplace(U'Ω', 0xEA);
    m->emplace(U'μ', 0xE6);
    m->emplace(U'∅', 0xED);
    m->emplace(U'ϕ', 0xED);
    m->emplace(U'∈', 0xEE);
    m->emplace(U'€', 0xEE);
    return m;
  }();
  return *map;
}

}  // namespace

// A uint8_t index always falls within the 256 entries.
char32_t ToUnicode(uint8_t b) { return kGlyphs[b]; }

int FromUnicode(char32_t c) {
  const auto& m = Reverse();
  auto it = m.find(c);
  return it == m.end() ? -1 : it->second;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Example: U+00E9 is below 0x800, so it takes two bytes: 0xC0 | 0x03 = 0xC3, then 0x80 | 0x29 =
  // 0xA9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Only the well-formed sequences of the UTF-8 standard: no overlong forms (E0 80 83
// would otherwise be a Ctrl-C), no surrogates, nothing above U+10FFFF. A bad
// sequence gives U+FFFD after its longest well-formed start, at least one byte.
char32_t NextUtf8(std::string_view s, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  // Precondition: pos < s.size(). The lead byte is always consumed, so a caller looping while pos
  // < size always advances.
  uint8_t b = byte(pos++);
  if (b < 0x80) return b;
  // C0 and C1 could only start overlong two-byte forms, F5 and above would pass U+10FFFF, and
  // 80-BF are continuation bytes; all of these give -1.
  int extra = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
  if (extra < 0) return 0xFFFD;
  // The second byte's range is narrower after these leads.
  uint8_t low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
  // After E0 the second byte must be at least A0, and after F0 at least 90, to refuse overlong
  // forms. After ED it must be at most 9F to refuse surrogates, and after F4 at most 8F to stay
  // within U+10FFFF.
  uint8_t high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
  // The lead keeps its 5, 4 or 3 payload bits (masks 0x1F, 0x0F, 0x07). Example: C3 A9 gives 3,
  // then (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (pos >= s.size()) return 0xFFFD;
    uint8_t next = byte(pos);
    // A rejected byte is not consumed, so it is read again as a lead: E0 80 83 yields three
    // U+FFFD, one per byte.
    if (next < (i == 0 ? low : 0x80) || next > (i == 0 ? high : 0xBF)) return 0xFFFD;
    c = (c << 6) | (next & 0x3F);
    ++pos;
  }
  return c;
}

bool FromUtf8(std::string_view s, std::string& out) {
  size_t pos = 0;
  while (pos < s.size()) {
    int b = FromUnicode(NextUtf8(s, pos));
    // Bytes appended before the failing character stay in out, which is only appended to, never
    // cleared.
    if (b < 0) return false;
    out += static_cast<char>(b);
  }
  return true;
}

}  // namespace cp437
