// A plain transcript of the screen, for output that cannot show one (README,
// "Broadcasts from scripts"): each row once, as the model holds it when
// written, placeholder cells left out and trailing blanks dropped; only
// printable text and line ends, but for the echo of keys from a terminal.
//
// A row is written only once the program has moved past it, so that nothing
// drawn and then changed shows: a row that scrolls off the top; after the
// first wait for keys, when the program only moves down, each row the cursor
// leaves; at a wait for keys, the prompt before the cursor; at the end, the
// rest. With keys from a terminal each wait also echoes the row from the
// prompt to the cursor, so that the operator sees what they type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen_model.h"
#include "console/screen_output.h"

namespace mirvak {

class Transcript final : public ScreenOutput {
 public:
  // Nothing written yet; each row ended by `line_end`; typed keys echoed at
  // each wait for keys when `echoes_keys` (keys from a terminal).
  Transcript(GlyphSet glyphs, std::string_view line_end, bool echoes_keys = false);

  // Drops the rows not yet written: they were erased before being shown.
  void Clear(ScreenModel& screen, std::uint8_t attribute) override;
  void MoveCursor(ScreenModel& screen, int column, int row) override;
  void Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
             bool placeholder) override;
  // Hands over what was written since the last frame, by the rule above;
  // typed text follows once its row is left, since Backspace may still take
  // it back (echoed keys at once, erased again if taken back). At the end,
  // every row down to the lower of the row above the cursor and the last row
  // with text.
  std::string Present(const ScreenModel& screen, FramePoint point) override;
  // A line end, for a begun row (a prompt and its echo) only.
  std::string_view SignalEnding(const ScreenModel& screen) const override;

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
  // whose characters echoed_ holds, one per cell, so that it can be erased.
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
