#include "console/locale_charset.h"

#include <gtest/gtest.h>

namespace mirvak {
namespace {

struct LocaleCase {
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  bool utf8;
};

class LocaleNames : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleNames, TellUtf8AsTheCLibraryNamesIt) {
  const LocaleCase& c = GetParam();
  EXPECT_EQ(LocaleNamesUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
      << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
      << (c.lang ? c.lang : "-");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocaleNames,
    ::testing::Values(
        // Unset everywhere is the C locale.
        LocaleCase{nullptr, nullptr, nullptr, false}, LocaleCase{"", "", "", false},
        LocaleCase{nullptr, nullptr, "C.UTF-8", true},
        LocaleCase{nullptr, nullptr, "en_US.utf8", true},
        LocaleCase{nullptr, nullptr, "de_DE.Utf-8@euro", true},
        LocaleCase{nullptr, nullptr, "en_US.UTF_8", true}, LocaleCase{nullptr, nullptr, "C", false},
        LocaleCase{nullptr, nullptr, "POSIX", false},
        // No codeset: the language's traditional one, never UTF-8.
        LocaleCase{nullptr, nullptr, "en_US", false},
        LocaleCase{nullptr, nullptr, "de_DE@euro", false},
        LocaleCase{nullptr, nullptr, "en_US.ISO-8859-1", false},
        LocaleCase{nullptr, nullptr, "en_US.UTF-16", false},
        LocaleCase{nullptr, nullptr, "en_US.utf8x", false},
        LocaleCase{nullptr, nullptr, "en_US.", false},
        // The modifier is not part of the codeset.
        LocaleCase{nullptr, nullptr, "sr_RS.ISO-8859-5@utf8", false},
        // LC_ALL wins over LC_CTYPE, which wins over LANG; empty ones are unset.
        LocaleCase{"C", "en_US.UTF-8", "en_US.UTF-8", false}, LocaleCase{"C.UTF-8", "C", "C", true},
        LocaleCase{nullptr, "C", "en_US.UTF-8", false}, LocaleCase{"", "en_US.UTF-8", "C", true},
        LocaleCase{"", "", "C.UTF-8", true}));

}  // namespace
}  // namespace mirvak
