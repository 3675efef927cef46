#pragma once
// Code page 437: the glyph of every byte, and back.
#include <cstdint>
#include <string>
#include <string_view>

namespace cp437 {

// The Unicode character showing byte b (0x00 shows as a blank, 0x01 as '☺', 0x7F as '⌂').
char32_t ToUnicode(uint8_t b);

// The byte whose glyph is c, or -1 when code page 437 has no such glyph.
int FromUnicode(char32_t c);

// UTF-8 of one character.
void AppendUtf8(std::string& out, char32_t c);

// Decodes one UTF-8 character from s at pos, advancing pos; returns U+FFFD on a bad
// or overlong sequence, a surrogate, or one cut short by the end of s.
char32_t NextUtf8(std::string_view s, size_t& pos);

// A whole UTF-8 text as code page 437 bytes; false when a character has no glyph.
bool FromUtf8(std::string_view s, std::string& out);

}  // namespace cp437
