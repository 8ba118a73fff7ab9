// Code page 437, the character set of every text the program shows or reads.
#pragma once

#include <cstdint>
#include <string_view>

namespace mirvak {

// The UTF-8 bytes of the glyph of `code`, the glyphs of the control codes
// 0 to 31 and 127 included (1 is U+263A, 27 U+2190, 0 and 255 show as blanks).
std::string_view Cp437ToUtf8(std::uint8_t code);

// A printable ASCII character (32 to 126) that looks as much like the glyph of
// `code` as ASCII allows, for terminals without UTF-8.
char Cp437ToAscii(std::uint8_t code);

// The code page 437 code whose glyph is `scalar`, or -1 when there is none.
// ASCII 32 to 126 map to themselves.
int Cp437FromUnicode(char32_t scalar);

}  // namespace mirvak
