// What rows of the program's screens look like on a terminal, checked cell by
// cell: the glyph of each code page 437 character and the colour it is drawn
// in, as near as the terminal comes to the PC colour.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/expected_rows.h"
#include "tools/terminal_screen.h"

namespace mirvak::e2e {

using testing::BannerRow;
using testing::BroadcastScreenRows;
using testing::CellView;
using testing::ConfirmationRow;
using testing::CursorPosition;
using testing::FieldRow;
using testing::kDefaultColour;
using testing::RuleRow;
using testing::Run;
using testing::Runs;
using testing::TerminalScreen;

// How a terminal shows a PC foreground colour (0 to 15).
enum class ColourKind {
  kSixteen,        // ANSI index of the colour, bright ones 8-15, never bold
  kEightWithBold,  // ANSI index of the colour's low three bits, bold for bright ones
  kNone,           // the default colour; bold for bright ones
};

// How a terminal shows the glyphs beyond ASCII.
enum class GlyphKind {
  kUtf8,   // the code page 437 glyph itself
  kAscii,  // some printable ASCII look-alike, never a blank
};

struct Look {
  ColourKind colours = ColourKind::kSixteen;
  GlyphKind glyphs = GlyphKind::kUtf8;
};

// Row `row` shows `runs` from column 1 and blanks after them to the end of
// the row. Blanks are checked for their glyph and their (default) background
// only: a terminal cannot show a blank's foreground.
::testing::AssertionResult RowShows(const TerminalScreen& screen, int row, const Runs& runs,
                                    const Look& look = {});

// The cell at (row, column) shows code page 437 `character` in PC `colour`.
::testing::AssertionResult CellShows(const TerminalScreen& screen, int row, int column,
                                     unsigned char character, int colour, const Look& look = {});

// The rows from `first` to the bottom are blank.
::testing::AssertionResult RowsBlankFrom(const TerminalScreen& screen, int first);

// Text written after `output` (which ends a run on an 80x25 terminal) comes
// out in the terminal's default colours: the program reset the attributes
// after its last drawing.
::testing::AssertionResult AttributesResetAtTheEnd(const std::string& output);

// The UTF-8 glyph of the code page 437 characters these screens use.
std::string GlyphOf(unsigned char character);

// The plain transcript of the broadcast screen of the default tree (4
// nodes, `active` of them active, sender "Sysop"), in UTF-8 or ASCII
// look-alikes, up to the box's bottom row before the field: the banner and
// rule (TranscriptHead) and the rows down to "Enter Message".
std::string TranscriptHead(GlyphKind glyphs);
std::string TranscriptUpToTheField(GlyphKind glyphs, const std::string& active = "3");

}  // namespace mirvak::e2e
