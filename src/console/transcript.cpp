#include "console/transcript.h"

#include <algorithm>
#include <utility>

#include "console/control_codes.h"

namespace mirvak {
namespace {

// A cell the program has drawn with a glyph that shows.
bool HoldsText(const Cell& cell) {
  return cell.drawn && !cell.placeholder && !IsBlankGlyph(cell.character);
}

bool RowHoldsText(const ScreenModel& screen, int row) {
  for (int column = 1; column <= screen.width; ++column) {
    if (HoldsText(CellAt(screen, column, row))) return true;
  }
  return false;
}

// What erases one echoed cell: back, blank, back, as the kernel's line echo erases.
constexpr char kEraseCell[] = {kBackspace, ' ', kBackspace};

}  // namespace

Transcript::Transcript(GlyphSet glyphs, std::string_view line_end, bool echoes_keys)
    : glyphs_(glyphs), line_end_(line_end), echoes_keys_(echoes_keys) {}

// Appends the text of cells `from` to `to` of `row`, placeholders left out
// and trailing blanks dropped. Returns the column of the last cell written,
// `from` - 1 when there is none.
int Transcript::AppendCells(const ScreenModel& screen, int row, int from, int to) {
  int last = from - 1;
  for (int column = from; column <= to; ++column) {
    if (HoldsText(CellAt(screen, column, row))) last = column;
  }
  for (int column = from; column <= last; ++column) {
    const Cell& cell = CellAt(screen, column, row);
    if (cell.placeholder) continue;
    AppendGlyph(held_, HoldsText(cell) ? cell.character : ' ', glyphs_);
  }
  return last;
}

// Brings the echo on the begun row up to date with its cells through column
// `last`, stopping at the first placeholder (cells without text echo as
// blanks): erases back to the first cell that differs and writes the rest.
void Transcript::EchoUpTo(const ScreenModel& screen, int last) {
  const int row = rows_written_ + 1;
  const int from = columns_written_ - static_cast<int>(echoed_.size()) + 1;
  std::string cells;
  for (int column = from; column <= last; ++column) {
    const Cell& cell = CellAt(screen, column, row);
    if (cell.placeholder) break;
    cells += static_cast<char>(HoldsText(cell) ? cell.character : ' ');
  }
  const std::size_t kept = static_cast<std::size_t>(
      std::mismatch(echoed_.begin(), echoed_.end(), cells.begin(), cells.end()).first -
      echoed_.begin());
  for (std::size_t i = kept; i < echoed_.size(); ++i) held_.append(kEraseCell, sizeof kEraseCell);
  for (std::size_t i = kept; i < cells.size(); ++i) {
    AppendGlyph(held_, static_cast<std::uint8_t>(cells[i]), glyphs_);
  }
  columns_written_ = from - 1 + static_cast<int>(cells.size());
  echoed_ = std::move(cells);
}

void Transcript::EndRow() {
  held_ += line_end_;
  row_open_ = false;
  columns_written_ = 0;
  echoed_.clear();
}

// Appends rows rows_written_ + 1 to `last`, the begun one from where it stopped.
void Transcript::WriteRowsTo(const ScreenModel& screen, int last) {
  for (int row = rows_written_ + 1; row <= last; ++row) {
    // The program may have changed what was echoed since the last wait.
    if (row_open_ && !echoed_.empty()) EchoUpTo(screen, columns_written_);
    const int from = row_open_ ? columns_written_ + 1 : 1;
    AppendCells(screen, row, from, screen.width);
    EndRow();
    rows_written_ = row;
  }
}

void Transcript::WriteRowsAbove(const ScreenModel& screen) {
  WriteRowsTo(screen, screen.cursor_row - 1);
}

void Transcript::Clear(ScreenModel& screen, std::uint8_t attribute) {
  ClearModel(screen, attribute);
  if (row_open_) EndRow();
  rows_written_ = 0;
}

void Transcript::MoveCursor(ScreenModel& screen, int column, int row) {
  MoveModelCursor(screen, column, row);
  if (following_) WriteRowsAbove(screen);
}

void Transcript::Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
                       bool placeholder) {
  for (const char c : text) {
    const auto character = static_cast<std::uint8_t>(c);
    const bool scrolls = WriteScrolls(screen, character);
    // Write the rows above the cursor before the scroll drops the top one.
    if (scrolls) WriteRowsAbove(screen);
    WriteModelCharacter(screen, character, attribute, placeholder);
    if (!scrolls) continue;
    // Only on a screen of one row can the scroll take the begun row: its rest is lost.
    if (rows_written_ == 0 && row_open_) EndRow();
    rows_written_ = std::max(rows_written_ - 1, 0);
  }
  if (following_) WriteRowsAbove(screen);
}

std::string Transcript::Present(const ScreenModel& screen, FramePoint point) {
  switch (point) {
    case FramePoint::kBeforeKeys:
      following_ = true;
      WriteRowsAbove(screen);
      if (screen.cursor_row != rows_written_ + 1) break;
      if (!row_open_) {
        columns_written_ = AppendCells(screen, screen.cursor_row, 1, screen.cursor_column - 1);
        row_open_ = true;
      }
      if (echoes_keys_) EchoUpTo(screen, screen.cursor_column - 1);
      break;
    case FramePoint::kBeforeReport:
    case FramePoint::kBeforeLongStep:
      break;
    case FramePoint::kAtEnd: {
      int last = screen.cursor_row - 1;
      for (int row = screen.height; row > last; --row) {
        if (RowHoldsText(screen, row)) {
          last = row;
          break;
        }
      }
      // A begun row ends with its line end, even with nothing more to write.
      if (row_open_) last = std::max(last, rows_written_ + 1);
      WriteRowsTo(screen, last);
      break;
    }
  }
  return std::exchange(held_, {});
}

std::string_view Transcript::SignalEnding(const ScreenModel& /*screen*/) const {
  return line_end_.substr(0, row_open_ ? line_end_.size() : 0);
}

}  // namespace mirvak
