#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace mirvak {
namespace {

// The scalar of `text` when it is exactly one well-formed UTF-8 sequence,
// else -1.
long SingleScalar(std::string_view text) {
  if (text.empty()) return -1;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || length != text.size() || (lead >= 0x80 && lead < 0xC0)) return -1;
  long scalar = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) return -1;
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  static constexpr long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (scalar < kSmallest[length] || scalar > 0x10FFFF) return -1;
  if (scalar >= 0xD800 && scalar <= 0xDFFF) return -1;
  return scalar;
}

TEST(Cp437ToUtf8, KnownGlyphs) {
  struct Case {
    int code;
    std::string_view utf8;
  };
  static const Case kCases[] = {
      {0, " "},
      {1, "\xE2\x98\xBA"},    // white smiling face
      {2, "\xE2\x98\xBB"},    //
      {3, "\xE2\x99\xA5"},    // heart
      {7, "\xE2\x80\xA2"},    // bullet
      {8, "\xE2\x97\x98"},    // inverse bullet
      {9, "\xE2\x97\x8B"},    // circle
      {10, "\xE2\x97\x99"},   // inverse circle
      {13, "\xE2\x99\xAA"},   // eighth note
      {20, "\xC2\xB6"},       // pilcrow
      {21, "\xC2\xA7"},       // section sign
      {27, "\xE2\x86\x90"},   // leftwards arrow
      {'A', "A"},             //
      {127, "\xE2\x8C\x82"},  // house
      {128, "\xC3\x87"},      // C cedilla
      {130, "\xC3\xA9"},      // e acute
      {154, "\xC3\x9C"},      // U diaeresis
      {158, "\xE2\x82\xA7"},  // peseta sign
      {159, "\xC6\x92"},      // f hook
      {176, "\xE2\x96\x91"},  // light shade
      {179, "\xE2\x94\x82"},  // box vertical
      {196, "\xE2\x94\x80"},  // box horizontal
      {201, "\xE2\x95\x94"},  // double down and right
      {206, "\xE2\x95\xAC"},  // double vertical and horizontal
      {218, "\xE2\x94\x8C"},  // down and right
      {219, "\xE2\x96\x88"},  // full block
      {224, "\xCE\xB1"},      // alpha
      {225, "\xC3\x9F"},      // sharp s
      {227, "\xCF\x80"},      // pi
      {230, "\xC2\xB5"},      // micro sign
      {236, "\xE2\x88\x9E"},  // infinity
      {249, "\xE2\x88\x99"},  // bullet operator
      {250, "\xC2\xB7"},      // middle dot
      {251, "\xE2\x88\x9A"},  // square root
      {254, "\xE2\x96\xA0"},  // black square
      {255, "\xC2\xA0"},      // no-break space
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(c.code)), c.utf8) << "code " << c.code;
  }
}

TEST(Cp437ToUtf8, AsciiIsItself) {
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(Cp437ToUtf8(static_cast<std::uint8_t>(code)),
              std::string(1, static_cast<char>(code)));
  }
}

// A terminal must never receive a control byte from a glyph, and every glyph
// must be one character: a wrong table entry shifts the whole screen.
TEST(Cp437ToUtf8, EveryGlyphIsOneDistinctCharacterWithoutControlBytes) {
  std::set<long> seen;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const std::string_view glyph = Cp437ToUtf8(static_cast<std::uint8_t>(code));
    for (const char byte : glyph) {
      const auto value = static_cast<unsigned char>(byte);
      EXPECT_FALSE(value < 32 || value == 127);
    }
    const long scalar = SingleScalar(glyph);
    EXPECT_NE(scalar, -1);
    if (code != 0) {
      EXPECT_TRUE(seen.insert(scalar).second) << "glyph used twice: " << scalar;
    }
  }
}

TEST(Cp437FromUnicode, EveryGlyphMapsBackToItsCode) {
  for (int code = 1; code < 256; ++code) {
    const long scalar = SingleScalar(Cp437ToUtf8(static_cast<std::uint8_t>(code)));
    EXPECT_EQ(Cp437FromUnicode(static_cast<char32_t>(scalar)), code) << "code " << code;
  }
}

TEST(Cp437FromUnicode, OtherCharacters) {
  struct Case {
    char32_t scalar;
    int code;
  };
  static const Case kCases[] = {
      {U' ', 32},       {U'~', 126},      {U'\u00A0', 255},
      {U'\u00E9', 130}, {U'\u03B2', 225},  // beta, drawn as the sharp s
      {U'\u03BC', 230},                    // Greek mu, as the micro sign
      {U'\u2126', 234},                    // ohm sign, as omega
      {0x00, -1},       {0x1B, -1},       {0x7F, -1},
      {0x80, -1},       {U'\u20AC', -1},  // euro sign
      {U'\u00C0', -1},                    // A grave
      {0xD800, -1},     {0x110000, -1},   {U'\U0001F600', -1},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Cp437FromUnicode(c.scalar), c.code)
        << "U+" << std::hex << static_cast<long>(c.scalar);
  }
}

TEST(Cp437ToAscii, EveryCodeIsPrintableAscii) {
  for (int code = 0; code < 256; ++code) {
    const char ascii = Cp437ToAscii(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(ascii >= 32 && ascii <= 126) << "code " << code << " gives " << int{ascii};
  }
  for (int code = 32; code < 127; ++code) {
    EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(code)), static_cast<char>(code));
  }
}

TEST(Cp437ToAscii, LooksLikeTheGlyph) {
  for (int code = 179; code <= 218; ++code) {
    const char ascii = Cp437ToAscii(static_cast<std::uint8_t>(code));
    EXPECT_NE(std::string_view("-|+").find(ascii), std::string_view::npos) << "code " << code;
  }
  struct Case {
    int code;
    char ascii;
  };
  static const Case kCases[] = {
      {179, '|'}, {186, '|'}, {196, '-'}, {205, '-'}, {197, '+'}, {201, '+'}, {218, '+'},
      {0, ' '},   {255, ' '}, {249, '.'}, {250, '.'}, {130, 'e'}, {142, 'A'}, {164, 'n'},
      {154, 'U'}, {225, 's'}, {16, '>'},  {27, '<'},  {24, '^'},  {25, 'v'},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(Cp437ToAscii(static_cast<std::uint8_t>(c.code)), c.ascii) << "code " << c.code;
  }
}

}  // namespace
}  // namespace mirvak
