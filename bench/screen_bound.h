// The fewest bytes that could draw a screen on xterm-256color from a cleared
// terminal, counted from the screen itself: one clear, the UTF-8 bytes of
// every non-blank cell, the shortest SGR sequence at each change of colour
// between non-blank cells in reading order, and CR LF for each line end up to
// the last row with anything on it. Blanks, cursor moves and the cursor's
// final place cost nothing here, so no real drawing can go below it.
#pragma once

#include <string>

namespace mirvak::bench {

struct ScreenBound {
  int bytes = 0;
  int non_blank_cells = 0;
  int colour_changes = 0;
  int rows = 0;  // rows up to the last non-blank one
};

// Feeds `output` to an emulated 80 x 25 UTF-8 terminal and bounds what it shows.
ScreenBound BoundOfFinalScreen(const std::string& output);

}  // namespace mirvak::bench
