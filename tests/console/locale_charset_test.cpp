#include "console/locale_charset.h"

#include <gtest/gtest.h>

namespace mirvak {
namespace {

struct LocaleCase {
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  GlyphSet glyphs;
};

constexpr GlyphSet kAscii = GlyphSet::kAscii;
constexpr GlyphSet kUtf8 = GlyphSet::kUtf8;
constexpr GlyphSet kCp437 = GlyphSet::kCp437;

class LocaleNames : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleNames, TellTheGlyphsAsTheCLibraryNamesTheCodeset) {
  const LocaleCase& c = GetParam();
  EXPECT_EQ(LocaleGlyphs(c.lc_all, c.lc_ctype, c.lang), c.glyphs)
      << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
      << (c.lang ? c.lang : "-");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleNames,
    ::testing::Values(
        // Unset everywhere is the C locale.
        LocaleCase{nullptr, nullptr, nullptr, kAscii}, LocaleCase{"", "", "", kAscii},
        LocaleCase{nullptr, nullptr, "C.UTF-8", kUtf8},
        LocaleCase{nullptr, nullptr, "en_US.utf8", kUtf8},
        LocaleCase{nullptr, nullptr, "de_DE.Utf-8@euro", kUtf8},
        LocaleCase{nullptr, nullptr, "en_US.UTF_8", kUtf8},
        LocaleCase{nullptr, nullptr, "C", kAscii}, LocaleCase{nullptr, nullptr, "POSIX", kAscii},
        // No codeset: the language's traditional one, never UTF-8.
        LocaleCase{nullptr, nullptr, "en_US", kAscii},
        LocaleCase{nullptr, nullptr, "de_DE@euro", kAscii},
        LocaleCase{nullptr, nullptr, "en_US.ISO-8859-1", kAscii},
        LocaleCase{nullptr, nullptr, "en_US.UTF-16", kAscii},
        LocaleCase{nullptr, nullptr, "en_US.utf8x", kAscii},
        LocaleCase{nullptr, nullptr, "en_US.", kAscii},
        // The modifier is not part of the codeset.
        LocaleCase{nullptr, nullptr, "sr_RS.ISO-8859-5@utf8", kAscii},
        // LC_ALL wins over LC_CTYPE, which wins over LANG; empty ones are unset.
        LocaleCase{"C", "en_US.UTF-8", "en_US.UTF-8", kAscii},
        LocaleCase{"C.UTF-8", "C", "C", kUtf8}, LocaleCase{nullptr, "C", "en_US.UTF-8", kAscii},
        LocaleCase{"", "en_US.UTF-8", "C", kUtf8}, LocaleCase{"", "", "C.UTF-8", kUtf8},
        // Code page 437, the BBS's own, by every name the C library gives it.
        LocaleCase{nullptr, nullptr, "en_US.IBM437", kCp437},
        LocaleCase{nullptr, nullptr, "en_US.ibm-437", kCp437},
        LocaleCase{nullptr, nullptr, "de_DE.CP437", kCp437},
        LocaleCase{nullptr, nullptr, "C.cp_437@euro", kCp437},
        LocaleCase{nullptr, nullptr, "en_US.437", kCp437},
        LocaleCase{nullptr, nullptr, "en_US.csPC8CodePage437", kCp437},
        LocaleCase{nullptr, nullptr, "en_US.CP850", kAscii},
        LocaleCase{nullptr, nullptr, "en_US.CP4370", kAscii},
        LocaleCase{"en_US.IBM437", nullptr, "C.UTF-8", kCp437}));

}  // namespace
}  // namespace mirvak
