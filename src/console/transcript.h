// The plain transcript of the screen, for output that draws no screen: a
// file, a pipe, a terminal without cursor addressing. It reads like the
// screen, row by row from the top: each row's text once, as the screen model
// holds it when the row is written, with placeholder cells left out and
// trailing blanks dropped; glyphs as UTF-8 or ASCII look-alikes; no bytes
// but printable text and the line ends. Bells and backspaces are events of
// the screen, not text, and never appear.
//
// Rows are written when the caller says the program has moved on from them
// (the rows above the cursor), at a wait for keys and at the end, so that
// nothing drawn and then changed or erased shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen_model.h"

namespace mirvak {

struct Transcript {
  bool utf8 = false;
  std::string_view line_end = "\n";
  // Rows 1 to rows_written of the model are in the transcript. When
  // row_open, the row after them is begun: its first columns_written cells
  // are written, with no line end yet.
  int rows_written = 0;
  bool row_open = false;
  int columns_written = 0;
};

// A transcript with nothing written, in UTF-8 glyphs or ASCII look-alikes,
// each row ended by `line_end`.
void InitTranscript(Transcript& transcript, bool utf8, std::string_view line_end);

// Writes `character` into the model with the console's rules; a row that
// the write scrolls off the top is appended to `out` first.
void TranscribeCharacter(Transcript& transcript, ScreenModel& screen, std::uint8_t character,
                         std::uint8_t attribute, bool placeholder, std::string& out);

// Takes the model's clear, when it has one: rows not yet written are gone
// (drawn, then erased), and the next rows written are those of the new page.
void TranscribeClear(Transcript& transcript, ScreenModel& screen, std::string& out);

// Appends the rows above the cursor that are not written yet.
void TranscribeRowsAbove(Transcript& transcript, const ScreenModel& screen, std::string& out);

// For a wait for keys: the rows above the cursor, and, when nothing of the
// cursor's row is written yet, its text before the cursor (the prompt). What
// is typed into the row after that follows once the row is left, since
// Backspace may still take it back.
void TranscribeForKeys(Transcript& transcript, const ScreenModel& screen, std::string& out);

// At the end of the run: every row not yet written, down to the last row
// above the cursor or the last row with text, whichever is lower.
void TranscribeRest(Transcript& transcript, const ScreenModel& screen, std::string& out);

}  // namespace mirvak
