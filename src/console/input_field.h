// A one-row input field: a run of fill characters that typed characters
// replace from the left; Backspace puts them back; Enter or Tab ends it. Only
// the printable characters 32 to 126 are taken, and never interpreted.
#pragma once

#include <cstdint>

#include "runtime/short_string.h"

namespace mirvak {

// Draws the field of `max_length` cells at `column`, `row` in `fill_colour`
// (as placeholder cells), reads keys until Enter or Tab and returns the typed
// text; leaves the cursor after it and the input colour in force. The field
// and the cell after it must lie within one screen row: writing the last
// column moves the cursor to the next row, and Backspace does not go back
// across rows.
ShortString ReadMessageField(std::uint8_t max_length, std::uint8_t column, std::uint8_t row,
                             std::uint8_t input_colour, std::uint8_t fill_colour,
                             std::uint8_t fill_character);

}  // namespace mirvak
