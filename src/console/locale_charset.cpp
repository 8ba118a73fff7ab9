#include "console/locale_charset.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace mirvak {
namespace {

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// The codeset of a locale name "language_TERRITORY.codeset@modifier" as the
// C library normalises it: letters and digits only, letters in lower case.
std::string NormalisedCodeset(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  std::string normalised;
  for (const char c : codeset) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter) normalised.push_back(static_cast<char>(c | 0x20));
    if (digit) normalised.push_back(c);
  }
  return normalised;
}

}  // namespace

GlyphSet LocaleGlyphs(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = IsSet(lc_all) ? lc_all : IsSet(lc_ctype) ? lc_ctype : lang;
  if (!IsSet(name)) return GlyphSet::kAscii;
  const std::string codeset = NormalisedCodeset(name);
  if (codeset == "utf8") return GlyphSet::kUtf8;
  if (codeset == "ibm437" || codeset == "cp437" || codeset == "437" ||
      codeset == "cspc8codepage437") {
    return GlyphSet::kCp437;
  }
  return GlyphSet::kAscii;
}

GlyphSet EnvironmentGlyphs() {
  return LocaleGlyphs(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

}  // namespace mirvak
