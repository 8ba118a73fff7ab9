#include "console/screen_model.h"

#include <algorithm>
#include <cstring>

namespace mirvak {
namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

// The characters that move the cursor or ring rather than show a glyph.
bool IsControl(std::uint8_t character) {
  constexpr std::uint32_t kControls =
      1u << kBell | 1u << kBackspace | 1u << kLineFeed | 1u << kCarriageReturn;
  return character < 32 && (kControls >> character & 1u) != 0;
}

std::size_t IndexOf(const ScreenModel& screen, int column, int row) {
  return static_cast<std::size_t>((row - 1) * screen.width + (column - 1));
}

void MarkEveryRowChanged(ScreenModel& screen) {
  screen.changed_first = 1;
  screen.changed_last = screen.height;
  screen.changed_first_column = 1;
  screen.changed_last_column = screen.width;
}

void MarkChanged(ScreenModel& screen, int first_column, int last_column, int row) {
  screen.changed_first = std::min(screen.changed_first, row);
  screen.changed_last = std::max(screen.changed_last, row);
  screen.changed_first_column = std::min(screen.changed_first_column, first_column);
  screen.changed_last_column = std::max(screen.changed_last_column, last_column);
}

std::size_t CellCount(const ScreenModel& screen) {
  return static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height);
}

}  // namespace

void FillCells(Cell* first, std::size_t count, const Cell& cell) {
  if (count == 0) return;
  first[0] = cell;
  // Doubles the filled part with each copy.
  for (std::size_t filled = 1; filled < count;) {
    const std::size_t more = std::min(filled, count - filled);
    std::memcpy(first + filled, first, more * sizeof(Cell));
    filled += more;
  }
}

void ResetScreen(ScreenModel& screen, int width, int height) {
  screen.width = std::clamp(width, 1, kMaxScreenSide);
  screen.height = std::clamp(height, 1, kMaxScreenSide);
  screen.cursor_column = 1;
  screen.cursor_row = 1;
  screen.scrolls = 0;
  screen.bells = 0;
  screen.cleared = false;
  FillCells(screen.cells.data(), CellCount(screen), Cell{});
  MarkEveryRowChanged(screen);
}

const Cell& CellAt(const ScreenModel& screen, int column, int row) {
  return screen.cells[IndexOf(screen, column, row)];
}

Cell& CellAt(ScreenModel& screen, int column, int row) {
  MarkChanged(screen, column, column, row);
  return screen.cells[IndexOf(screen, column, row)];
}

void ClearModel(ScreenModel& screen, std::uint8_t attribute) {
  const Cell blank{' ', attribute, true};
  FillCells(screen.cells.data(), CellCount(screen), blank);
  screen.cursor_column = 1;
  screen.cursor_row = 1;
  screen.cleared = true;
  screen.clear_attribute = attribute;
  screen.scrolls = 0;
  MarkEveryRowChanged(screen);
}

void MoveModelCursor(ScreenModel& screen, int column, int row) {
  if (column < 1 || row < 1 || column > screen.width || row > screen.height) return;
  screen.cursor_column = column;
  screen.cursor_row = row;
}

void ScrollModelUp(ScreenModel& screen, std::uint8_t attribute) {
  const auto row_length = static_cast<std::ptrdiff_t>(screen.width);
  const auto first = screen.cells.begin();
  const auto end = first + row_length * screen.height;
  std::copy(first + row_length, end, first);
  FillCells(screen.cells.data() + row_length * (screen.height - 1),
            static_cast<std::size_t>(row_length), Cell{' ', attribute, true});
  ++screen.scrolls;
  MarkEveryRowChanged(screen);
}

void WriteModelCharacter(ScreenModel& screen, std::uint8_t character, std::uint8_t attribute) {
  switch (character) {
    case kBell:
      ++screen.bells;
      return;
    case kBackspace:
      if (screen.cursor_column > 1) --screen.cursor_column;
      return;
    case kLineFeed:
      if (screen.cursor_row < screen.height) {
        ++screen.cursor_row;
      } else {
        ScrollModelUp(screen, attribute);
      }
      return;
    case kCarriageReturn:
      screen.cursor_column = 1;
      return;
    default:
      break;
  }
  CellAt(screen, screen.cursor_column, screen.cursor_row) = Cell{character, attribute, true};
  if (screen.cursor_column < screen.width) {
    ++screen.cursor_column;
    return;
  }
  screen.cursor_column = 1;
  if (screen.cursor_row < screen.height) {
    ++screen.cursor_row;
  } else {
    ScrollModelUp(screen, attribute);
  }
}

void WriteModelText(ScreenModel& screen, const unsigned char* text, std::size_t count,
                    std::uint8_t attribute) {
  std::size_t i = 0;
  while (i < count) {
    // The glyphs that go on the row before its last cell: no wrap, no scroll.
    const int first_column = screen.cursor_column;
    Cell* const first = &screen.cells[IndexOf(screen, first_column, screen.cursor_row)];
    Cell* cell = first;
    const auto room = static_cast<std::size_t>(screen.width - first_column);
    const unsigned char* const stop = text + i + std::min(count - i, room);
    for (const unsigned char* next = text + i; next != stop && !IsControl(*next); ++next) {
      *cell++ = Cell{*next, attribute, true};
    }
    i += static_cast<std::size_t>(cell - first);
    if (cell != first) {
      screen.cursor_column += static_cast<int>(cell - first);
      MarkChanged(screen, first_column, screen.cursor_column - 1, screen.cursor_row);
    }
    if (i < count) WriteModelCharacter(screen, text[i++], attribute);
  }
}

}  // namespace mirvak
