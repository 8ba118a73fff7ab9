// Pipe colour codes: "|" followed by two characters that spell a number sets
// the foreground colour (the number's low 8 bits, through SetForeground); the
// other characters are written as they are. The two characters after every
// "|" are never written, whether or not they form a number, and every "|"
// starts a code, so this writer can never show a "|".
#pragma once

#include <cstdint>

#include "runtime/short_string.h"

namespace mirvak {

// Writes `text` at the cursor, applying its codes: each run of characters
// between two codes is one checked console write. Writes no line end.
void WritePiped(ShortString text);

// The number `text` spells: leading blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits, and nothing else. 0 when malformed.
std::int32_t ParseCodeNumber(ShortString text);

}  // namespace mirvak
