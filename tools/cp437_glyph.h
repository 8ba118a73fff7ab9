// What a UTF-8 terminal shows for each code page 437 character, as the
// program's own table gives it: for the tests that check the renderer draws
// what the table says.
#pragma once

#include <cstdint>

namespace mirvak::testing {

// The character libvterm shows for code page 437 `code`: its glyph's Unicode
// scalar, or the ASCII look-alike without UTF-8; 0 when the glyph is empty.
char32_t GlyphOf(std::uint8_t code, bool utf8);

}  // namespace mirvak::testing
