#include "console/transcript.h"

#include <algorithm>

#include "console/cp437.h"

namespace mirvak {
namespace {

bool IsBlank(const Cell& cell) {
  return !cell.drawn || cell.character == ' ' || cell.character == 0 || cell.character == 255;
}

bool HoldsText(const Cell& cell) {
  return !cell.placeholder && !IsBlank(cell);
}

// Appends the text of cells `from` to `to` of `row`, placeholders left out
// and trailing blanks dropped. Returns the column of the last cell written,
// `from` - 1 when there is none.
int AppendCells(const Transcript& transcript, const ScreenModel& screen, int row, int from, int to,
                std::string& out) {
  int last = from - 1;
  for (int column = from; column <= to; ++column) {
    if (HoldsText(CellAt(screen, column, row))) last = column;
  }
  for (int column = from; column <= last; ++column) {
    const Cell& cell = CellAt(screen, column, row);
    if (cell.placeholder) continue;
    if (IsBlank(cell)) {
      out += ' ';
    } else if (transcript.utf8) {
      out += Cp437ToUtf8(cell.character);
    } else {
      out += Cp437ToAscii(cell.character);
    }
  }
  return last;
}

// Appends rows_written + 1 to `last`, the begun one from where it stopped.
void WriteRowsTo(Transcript& transcript, const ScreenModel& screen, int last, std::string& out) {
  for (int row = transcript.rows_written + 1; row <= last; ++row) {
    const int from = transcript.row_open ? transcript.columns_written + 1 : 1;
    AppendCells(transcript, screen, row, from, screen.width, out);
    out += transcript.line_end;
    transcript.rows_written = row;
    transcript.row_open = false;
    transcript.columns_written = 0;
  }
}

bool RowHoldsText(const ScreenModel& screen, int row) {
  for (int column = 1; column <= screen.width; ++column) {
    if (HoldsText(CellAt(screen, column, row))) return true;
  }
  return false;
}

}  // namespace

void InitTranscript(Transcript& transcript, bool utf8, std::string_view line_end) {
  transcript = Transcript{};
  transcript.utf8 = utf8;
  transcript.line_end = line_end;
}

void TranscribeCharacter(Transcript& transcript, ScreenModel& screen, std::uint8_t character,
                         std::uint8_t attribute, bool placeholder, std::string& out) {
  // The row the scroll drops is above the cursor, left for a later row.
  if (WriteScrolls(screen, character)) TranscribeRowsAbove(transcript, screen, out);
  WriteModelCharacter(screen, character, attribute, placeholder);
  // Only on a screen of one row can the scroll take the begun row: its rest is lost.
  if (screen.scrolls > transcript.rows_written && transcript.row_open) {
    out += transcript.line_end;
    transcript.row_open = false;
    transcript.columns_written = 0;
  }
  transcript.rows_written = std::max(transcript.rows_written - screen.scrolls, 0);
  screen.scrolls = 0;
  screen.bells = 0;
}

void TranscribeClear(Transcript& transcript, ScreenModel& screen, std::string& out) {
  if (!screen.cleared) return;
  screen.cleared = false;
  if (transcript.row_open) out += transcript.line_end;
  transcript.rows_written = 0;
  transcript.row_open = false;
  transcript.columns_written = 0;
}

void TranscribeRowsAbove(Transcript& transcript, const ScreenModel& screen, std::string& out) {
  WriteRowsTo(transcript, screen, screen.cursor_row - 1, out);
}

void TranscribeForKeys(Transcript& transcript, const ScreenModel& screen, std::string& out) {
  TranscribeRowsAbove(transcript, screen, out);
  if (transcript.row_open || screen.cursor_row != transcript.rows_written + 1) return;
  transcript.columns_written =
      AppendCells(transcript, screen, screen.cursor_row, 1, screen.cursor_column - 1, out);
  transcript.row_open = true;
}

void TranscribeRest(Transcript& transcript, const ScreenModel& screen, std::string& out) {
  int last = screen.cursor_row - 1;
  for (int row = screen.height; row > last; --row) {
    if (RowHoldsText(screen, row)) {
      last = row;
      break;
    }
  }
  // A begun row ends with its line end, even with nothing more to write.
  if (transcript.row_open) last = std::max(last, transcript.rows_written + 1);
  WriteRowsTo(transcript, screen, last, out);
}

}  // namespace mirvak
