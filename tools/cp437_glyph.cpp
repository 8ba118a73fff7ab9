/*
 * Turns a code page 437 byte into one code point, either by decoding the UTF-8 text from the
 * console's table or by taking its ASCII substitute.
 */
#include "tools/cp437_glyph.h"

#include <string_view>

#include "console/cp437.h"

namespace mirvak::testing {

char32_t GlyphOf(std::uint8_t code, bool utf8) {
  if (!utf8) return static_cast<unsigned char>(Cp437ToAscii(code));
  const std::string_view text = Cp437ToUtf8(code);
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The mask strips the length bits from the lead byte, and each later byte adds six bits: E2 96
  // 88 gives 2, 0x96, then 0x2588.
  char32_t scalar = lead < 0x80   ? lead
                    : lead < 0xE0 ? lead & 0x1F
                    : lead < 0xF0 ? lead & 0x0F
                                  : lead & 0x07;
  for (std::size_t i = 1; i < text.size(); ++i) {
    scalar = (scalar << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return scalar;
}

}  // namespace mirvak::testing
