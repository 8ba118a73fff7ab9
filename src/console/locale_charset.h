// Whether the operator's locale encodes text as UTF-8, read from the
// environment as setlocale would name it (LC_ALL, then LC_CTYPE, then LANG),
// without loading any locale: the glyphs are the only thing the program
// needs the locale for, and the terminal decodes what the environment
// declares whether or not that locale is installed here.
#pragma once

namespace mirvak {

// True when the locale the variables name has the codeset UTF-8 ("utf8",
// "UTF-8", in any case and spelling of separators). Null or empty variables
// count as unset; with all unset the locale is "C".
bool LocaleNamesUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

// LocaleNamesUtf8 of this process's environment.
bool EnvironmentLocaleIsUtf8();

}  // namespace mirvak
