/*
 * Picks the first non-empty locale variable by precedence, then matches its codeset against "utf8"
 * in one pass, without building a normalised copy.
 */
#include "console/locale_charset.h"

#include <cstdlib>
#include <string_view>

namespace mirvak {
namespace {

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// The codeset of a locale name "language_TERRITORY.codeset@modifier",
// compared as the C library normalises it: letters and digits only, case
// ignored.
bool CodesetIsUtf8(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view codeset = name.substr(dot + 1);
  // Without an "@", find gives npos and substr keeps everything.
  codeset = codeset.substr(0, codeset.find('@'));
  constexpr std::string_view kUtf8 = "utf8";
  std::size_t matched = 0;
  for (const char c : codeset) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit) continue;
    const char lower = letter ? static_cast<char>(c | 0x20) : c;
    // The size test comes first: it keeps the index in range and rejects longer names such as
    // "utf8x".
    if (matched == kUtf8.size() || kUtf8[matched] != lower) return false;
    ++matched;
  }
  // A bare prefix such as "utf" stops at 3 of 4.
  return matched == kUtf8.size();
}

}  // namespace

bool LocaleNamesUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  // LC_ALL=C therefore overrides LANG=en_US.UTF-8.
  const char* name = IsSet(lc_all) ? lc_all : IsSet(lc_ctype) ? lc_ctype : lang;
  // `lang` may still be null here, and a string_view must not be built from null.
  return IsSet(name) && CodesetIsUtf8(name);
}

bool EnvironmentLocaleIsUtf8() {
  return LocaleNamesUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace mirvak
