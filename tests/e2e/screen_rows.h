// What rows of the program's screens look like on a terminal, checked cell by
// cell: the glyph of each code page 437 character and the colour it is drawn
// in, as near as the terminal comes to the PC colour.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/terminal_screen.h"

namespace mirvak::e2e {

using testing::CellView;
using testing::CursorPosition;
using testing::kDefaultColour;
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

// Text (code page 437 bytes) in one PC foreground colour, on black.
struct Run {
  std::string text;
  int colour;
};
using Runs = std::vector<Run>;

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

// The rows both screens start with.
Runs BannerRow();
Runs RuleRow();

// Rows 1 to 9 of the broadcast screen for a roster of 4 records, 3 of them
// active, with the sender's name (and the ". " after it) as `name`.
std::vector<Runs> BroadcastScreenRows(const Runs& name = {{"Sysop. ", 15}});
// Row 8 with `typed` in the input field and the field's fill after it.
Runs FieldRow(const std::string& typed);
// Row 9 after a message was sent.
Runs ConfirmationRow();

}  // namespace mirvak::e2e
