/*
 * Decodes the character at the front of a byte string: its first byte fixes the length and the
 * range allowed for the second byte, then each later byte adds six bits to the scalar.
 */
#include "runtime/utf8.h"

namespace mirvak {

Utf8Character ReadUtf8(std::string_view bytes) {
  using Kind = Utf8Character::Kind;
  if (bytes.empty()) return {Kind::kNeedMore, 0, 0};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Kind::kComplete, 1, lead};
  std::size_t length = 0;
  char32_t scalar = 0;
  // The range of the second byte rules out overlong forms, surrogates and
  // values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // C0 and C1 are left out, since they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Kind::kInvalid, 0, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Bytes are checked in order, so a wrong one is invalid even while later ones are missing: E0
    // 80 is kInvalid, E0 A0 is kNeedMore.
    if (i == bytes.size()) return {Kind::kNeedMore, 0, 0};
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const bool fits = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
    if (!fits) return {Kind::kInvalid, 0, 0};
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  return {Kind::kComplete, length, scalar};
}

}  // namespace mirvak
