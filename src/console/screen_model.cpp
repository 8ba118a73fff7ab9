/*
 * Keeps the cells in one row-major vector and applies console writes to them. WriteModelCharacter
 * stores a glyph at the cursor, advances it, and calls ScrollModelUp when the bottom row has no
 * row below. WriteScrolls predicts that scroll without changing anything, so it has to be asked
 * before the write, and its cases must match those of WriteModelCharacter. ResetScreen comes
 * first, since it sizes the vector.
 */
#include "console/screen_model.h"

#include <algorithm>
#include <cstddef>

#include "console/control_codes.h"

namespace mirvak {
namespace {

// Does no bounds check; at width 80, column 3 of row 2 gives 1 * 80 + 2 = 82.
std::size_t IndexOf(const ScreenModel& screen, int column, int row) {
  return static_cast<std::size_t>((row - 1) * screen.width + (column - 1));
}

}  // namespace

void ResetScreen(ScreenModel& screen, int width, int height) {
  screen.width = std::clamp(width, 1, kMaxScreenSide);
  screen.height = std::clamp(height, 1, kMaxScreenSide);
  screen.cursor_column = 1;
  screen.cursor_row = 1;
  screen.cells.assign(static_cast<std::size_t>(screen.width * screen.height), Cell{});
}

const Cell& CellAt(const ScreenModel& screen, int column, int row) {
  return screen.cells[IndexOf(screen, column, row)];
}

Cell& CellAt(ScreenModel& screen, int column, int row) {
  return screen.cells[IndexOf(screen, column, row)];
}

void ClearModel(ScreenModel& screen, std::uint8_t attribute) {
  std::fill(screen.cells.begin(), screen.cells.end(), Cell{' ', attribute, true});
  screen.cursor_column = 1;
  screen.cursor_row = 1;
}

void MoveModelCursor(ScreenModel& screen, int column, int row) {
  if (column < 1 || row < 1 || column > screen.width || row > screen.height) return;
  screen.cursor_column = column;
  screen.cursor_row = row;
}

void ScrollModelUp(ScreenModel& screen, std::uint8_t attribute) {
  const auto row_length = static_cast<std::ptrdiff_t>(screen.width);
  // The ranges overlap, which a forward copy allows because the cells move towards the start. With
  // height 1 nothing is copied.
  std::copy(screen.cells.begin() + row_length, screen.cells.end(), screen.cells.begin());
  std::fill(screen.cells.end() - row_length, screen.cells.end(), Cell{' ', attribute, true});
}

bool WriteScrolls(const ScreenModel& screen, std::uint8_t character) {
  if (screen.cursor_row < screen.height) return false;
  switch (character) {
    case kBell:
    case kBackspace:
    case kCarriageReturn:
      return false;
    case kLineFeed:
      return true;
    default:
      return screen.cursor_column == screen.width;
  }
}

void WriteModelCharacter(ScreenModel& screen, std::uint8_t character, std::uint8_t attribute,
                         bool placeholder) {
  switch (character) {
    case kBell:
      return;
    case kBackspace:
      if (screen.cursor_column > 1) --screen.cursor_column;
      return;
    case kCarriageReturn:
      screen.cursor_column = 1;
      return;
    case kLineFeed:
      break;
    default:
      CellAt(screen, screen.cursor_column, screen.cursor_row) =
          Cell{character, attribute, true, placeholder};
      if (screen.cursor_column < screen.width) {
        ++screen.cursor_column;
        return;
      }
      // Only a glyph in the last column gets here; a line feed has left the switch already and
      // keeps its column.
      screen.cursor_column = 1;
      break;
  }
  // A line feed, or a glyph in the last column: down a row, scrolling from the bottom one.
  if (screen.cursor_row < screen.height) {
    ++screen.cursor_row;
  } else {
    // cursor_row stays at the bottom, and the new row takes the attribute of this write, even for
    // a line feed.
    ScrollModelUp(screen, attribute);
  }
}

}  // namespace mirvak
