// The plain transcript of the screen, for output that draws no screen: a
// file, a pipe, a terminal without cursor addressing or without room for the
// screen. It reads like the screen, row by row from the top: each row's text
// once, as the screen model holds it when the row is written, with
// placeholder cells left out and trailing blanks dropped; glyphs as UTF-8 or
// ASCII look-alikes; no bytes but printable text and the line ends. Bells and
// backspaces are events of the screen, not text, and never appear, with one
// exception: when the keys come from a terminal, what is typed is echoed as
// it is typed (below), and what the program takes back is erased with BS,
// blank, BS, as the kernel's own line echo does.
//
// A row is written once the program has moved on from it, so that nothing
// drawn and then changed or erased shows: a row that scrolls off the top;
// from the first wait for keys on, when the program only moves down, each
// row the cursor leaves; at a wait for keys, the prompt before the cursor;
// and at the end, the rest. When the keys come from a terminal, each wait
// for keys also echoes what the row holds from the prompt up to the cursor:
// the operator sees what they type before the row is left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen_model.h"
#include "console/screen_output.h"

namespace mirvak {

class Transcript final : public ScreenOutput {
 public:
  // Nothing written yet; glyphs in UTF-8 or as ASCII look-alikes, each row
  // ended by `line_end`; typed keys echoed at each wait for keys when
  // `echoes_keys` (keys from a terminal).
  Transcript(GlyphSet glyphs, std::string_view line_end, bool echoes_keys = false);

  // Rows not yet written are gone (drawn, then erased); the next rows
  // written are those of the new page.
  void Clear(ScreenModel& screen, std::uint8_t attribute) override;
  void MoveCursor(ScreenModel& screen, int column, int row) override;
  void Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
             bool placeholder) override;
  // What is written and not yet handed over. Before keys, first the rows
  // above the cursor and, when nothing of the cursor's row is written yet,
  // its text before the cursor (the prompt): what is typed into the row
  // after that follows once the row is left, since Backspace may still take
  // it back; or, when keys are echoed, at once, and is erased when taken
  // back. At the end, first every row not yet written, down to the last row
  // above the cursor or the last row with text, whichever is lower.
  void Present(const ScreenModel& screen, FramePoint point, std::string& out) override;
  // None: a transcript has no attributes.
  std::string ResetSequence() const override;
  // A line end after a begun row (a prompt, and what is echoed after it);
  // reaches 1 then, 0 with none.
  int AppendCutShortEnd(const ScreenModel& screen, std::string& out) const override;

 private:
  void WriteRowsTo(const ScreenModel& screen, int last);
  void WriteRowsAbove(const ScreenModel& screen);
  int AppendCells(const ScreenModel& screen, int row, int from, int to);
  void EchoUpTo(const ScreenModel& screen, int column);
  void EndRow();

  GlyphSet glyphs_;
  std::string_view line_end_;
  bool echoes_keys_;
  // Rows 1 to rows_written_ of the model are in the transcript. When
  // row_open_, the row after them is begun: its first columns_written_
  // cells are written, with no line end yet; the last of them are the echo,
  // whose characters echoed_ holds, one a cell, so that it can be erased.
  int rows_written_ = 0;
  bool row_open_ = false;
  int columns_written_ = 0;
  std::string echoed_;
  // The program has waited for keys: from then on it only moves down, and
  // each row is written as the cursor leaves it. Before, it may still come
  // back to a row (it does, to the input field).
  bool following_ = false;
  std::string held_;  // written, not yet handed over
};

}  // namespace mirvak
