// The operator's codeset, read from the environment in setlocale's order
// (LC_ALL, LC_CTYPE, LANG) without loading a locale: the program needs it
// only for the glyphs, and the terminal decodes what the environment
// declares whether or not that locale is installed here.
#pragma once

#include <cstdint>

namespace mirvak {

// How the glyphs of code page 437 reach the terminal.
enum class GlyphSet : std::uint8_t {
  kAscii,  // ASCII look-alikes
  kUtf8,   // as UTF-8
  kCp437,  // as the code page's own bytes, as the BBS's console shows them
};

// The glyphs of the locale the variables name: kUtf8 for the codeset UTF-8
// ("utf8", "UTF-8"), kCp437 for code page 437 ("IBM437", "CP437", "437",
// "csPC8CodePage437"), in any case and spelling of separators, as the C
// library compares codesets; kAscii for any other. Null or empty variables
// count as unset; with all unset the locale is "C".
GlyphSet LocaleGlyphs(const char* lc_all, const char* lc_ctype, const char* lang);

// LocaleGlyphs of this process's environment.
GlyphSet EnvironmentGlyphs();

}  // namespace mirvak
