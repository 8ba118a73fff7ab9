// The screen as the program sees it: W x H cells of a code page 437 character
// and an attribute byte, and the cursor, with the PC console's write rules.
// The terminal renderer keeps a real terminal identical to this model; the
// unit tests read it directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace mirvak {

inline constexpr int kMaxScreenSide = 256;

// Cell{} is all zero: an undrawn cell. A Cell left default-initialised holds
// nothing defined, so that the cells of a model in static storage cost
// nothing at start-up; ResetScreen defines the ones a screen uses.
struct Cell {
  std::uint8_t character;
  std::uint8_t attribute;
  // False for a cell the program has not drawn since start-up: what the
  // terminal shows there is not the program's, and is left alone.
  bool drawn;
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ScreenModel {
  int width = 80;
  int height = 25;
  int cursor_column = 1;  // 1-based
  int cursor_row = 1;     // 1-based
  // Events since the renderer last looked, in the order they happened only as
  // far as the renderer needs: every scroll moved the whole screen up a row.
  int scrolls = 0;
  int bells = 0;
  bool cleared = false;                 // the screen was cleared since the renderer last looked
  std::uint8_t clear_attribute = 0x07;  // the attribute of that clear
  // The cells that may have changed since the renderer last looked: those of
  // rows `changed_first` to `changed_last` in columns `changed_first_column`
  // to `changed_last_column`, none while a first is greater than its last.
  int changed_first = 1;
  int changed_last = 0;
  int changed_first_column = 1;
  int changed_last_column = 0;
  // Row by row, `width` cells each; only the first width * height are used,
  // and only those are defined once ResetScreen has run.
  std::array<Cell, kMaxScreenSide * kMaxScreenSide> cells;
};

// Sets `count` cells from `first` to `cell`, a block at a time: a page of
// three-byte cells is slow to fill one by one.
void FillCells(Cell* first, std::size_t count, const Cell& cell);

// A screen of `width` x `height` (each clamped to 1..256), nothing drawn, the
// cursor at column 1, row 1. Every model is reset before use.
void ResetScreen(ScreenModel& screen, int width, int height);

const Cell& CellAt(const ScreenModel& screen, int column, int row);
// For writing: counts the row as changed.
Cell& CellAt(ScreenModel& screen, int column, int row);

// Every cell blank (32) in `attribute`; cursor to column 1, row 1.
void ClearModel(ScreenModel& screen, std::uint8_t attribute);
// Moves the cursor; a 0 or a position off the screen changes nothing.
void MoveModelCursor(ScreenModel& screen, int column, int row);
// Writes one character with the console's rules: 7 bell, 8 left within the
// row, 10 down keeping the column, 13 to column 1, everything else a glyph in
// `attribute`, wrapping at column W and scrolling at once from the last cell.
void WriteModelCharacter(ScreenModel& screen, std::uint8_t character, std::uint8_t attribute);
// WriteModelCharacter for each of `count` characters, the glyphs that fit on
// the cursor's row stored in one go.
void WriteModelText(ScreenModel& screen, const unsigned char* text, std::size_t count,
                    std::uint8_t attribute);
// Moves rows 2..H up one row and blanks row H in `attribute`.
void ScrollModelUp(ScreenModel& screen, std::uint8_t attribute);

}  // namespace mirvak
