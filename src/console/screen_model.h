// The screen as the program sees it: W x H cells, each a code page 437
// character and an attribute byte, and the cursor, with the PC console's
// write rules. Nothing else lives here: the output (screen_output.h) sees
// each change as it is made and keeps what it needs.
#pragma once

#include <cstdint>
#include <vector>

namespace mirvak {

inline constexpr int kMaxScreenSide = 256;

struct Cell {
  std::uint8_t character = 0;
  std::uint8_t attribute = 0;
  // False for a cell the program has not drawn since start-up: what the
  // terminal shows there is not the program's, and is left alone.
  bool drawn = false;
  // The cell stands in for text still to come (the input field's fill): a
  // transcript of the screen leaves it out.
  bool placeholder = false;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ScreenModel {
  int width = 80;
  int height = 25;
  int cursor_column = 1;  // 1-based
  int cursor_row = 1;     // 1-based
  // Row by row, `width` cells each; sized by ResetScreen.
  std::vector<Cell> cells;
};

// A screen of `width` x `height` (each clamped to 1..256), nothing drawn, the
// cursor at column 1, row 1. Every model is reset before use.
void ResetScreen(ScreenModel& screen, int width, int height);

const Cell& CellAt(const ScreenModel& screen, int column, int row);
Cell& CellAt(ScreenModel& screen, int column, int row);

// Every cell blank (32) in `attribute`; cursor to column 1, row 1.
void ClearModel(ScreenModel& screen, std::uint8_t attribute);
// Moves the cursor; a 0 or a position off the screen changes nothing.
void MoveModelCursor(ScreenModel& screen, int column, int row);
// Writes one character with the console's rules: 7 bell (no cell, no move),
// 8 left within the row, 10 down keeping the column, 13 to column 1,
// everything else a glyph in `attribute` (marked `placeholder` if asked),
// wrapping at column W and scrolling at once from the last cell.
void WriteModelCharacter(ScreenModel& screen, std::uint8_t character, std::uint8_t attribute,
                         bool placeholder = false);
// Whether writing `character` now scrolls the screen: moves it up a row.
bool WriteScrolls(const ScreenModel& screen, std::uint8_t character);
// Moves rows 2..H up one row and blanks row H in `attribute`.
void ScrollModelUp(ScreenModel& screen, std::uint8_t attribute);

}  // namespace mirvak
