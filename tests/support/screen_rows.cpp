/*
 * Compares the cells of an emulated terminal with expected text and PC colours, and stops at the
 * first cell that differs. Checks of whole rows go down to CellShows, which looks at the glyph
 * first and at the colour only if the glyph is right, then adds a dump of the screen to the
 * failure. The check for reset attributes works on raw output instead, replaying it into a screen
 * of its own. The transcript builders give the same screen as plain text, for runs compared as a
 * string.
 */
#include "support/screen_rows.h"

#include "support/pc_colours.h"

namespace mirvak::e2e {

namespace {

std::string Where(int row, int column) {
  return "row " + std::to_string(row) + " column " + std::to_string(column);
}

bool IsBlank(const CellView& cell) {
  return cell.glyph_utf8 == " ";
}

// Why `cell` does not show `colour` as the terminal should; empty when it does.
std::string ColourMismatch(const CellView& cell, int colour, ColourKind kind) {
  // PC colours 8 to 15 are the bright versions of 0 to 7, so bit 3 is the brightness.
  const bool bright = colour >= 8;
  bool right = false;
  switch (kind) {
    case ColourKind::kSixteen:
      right = cell.foreground == AnsiIndexForPc(colour) && !cell.bold;
      break;
    case ColourKind::kEightWithBold:
      // Colour 12 is looked up as 4 and must be bold; colour 4 has the same index and must not be.
      right = cell.foreground == AnsiIndexForPc(colour & 7) && cell.bold == bright;
      break;
    case ColourKind::kNone:
      // Only brightness survives here: colours 1 and 7 pass alike, and so do 9 and 15.
      right = cell.foreground == kDefaultColour && cell.bold == bright;
      break;
  }
  right = right && cell.background == kDefaultColour && !cell.blink && !cell.reverse;
  return right ? std::string()
               : "shows " + DescribeCell(cell) + ", not PC colour " + std::to_string(colour);
}

// Printable ASCII must match exactly whatever the kind. For other characters the ASCII kind
// accepts one byte from 0x21 to 0x7E, so a blank in place of a line or corner still fails.
std::string GlyphMismatch(const CellView& cell, unsigned char character, GlyphKind kind) {
  if (character >= 0x20 && character < 0x7F) {
    if (cell.glyph_utf8 == std::string(1, static_cast<char>(character))) return {};
  } else if (kind == GlyphKind::kUtf8) {
    if (cell.glyph_utf8 == GlyphOf(character)) return {};
  } else if (cell.glyph_utf8.size() == 1 && cell.glyph_utf8[0] > 0x20 &&
             cell.glyph_utf8[0] < 0x7F) {
    return {};
  }
  return "shows " + DescribeCell(cell) + ", not the glyph of code page 437 character " +
         std::to_string(character);
}

}  // namespace

// A further character beyond ASCII needs its own case: the default returns the byte unchanged,
// which is valid UTF-8 only below 0x80.
std::string GlyphOf(unsigned char character) {
  switch (character) {
    case 0xC0:
      return "\u2514";
    case 0xC4:
      return "\u2500";
    case 0xDA:
      return "\u250C";
    case 0xE1:
      return "\u00DF";
    case 0xF9:
      return "\u2219";
    default:
      return std::string(1, static_cast<char>(character));
  }
}

::testing::AssertionResult CellShows(const TerminalScreen& screen, int row, int column,
                                     unsigned char character, int colour, const Look& look) {
  const CellView cell = screen.Cell(row, column);
  std::string mismatch;
  if (character == ' ') {
    // Reverse video would fill the cell with the foreground colour, so it is refused even when the
    // background is the default.
    if (!IsBlank(cell) || cell.background != kDefaultColour || cell.reverse) {
      mismatch = "shows " + DescribeCell(cell) + ", not a blank";
    }
  } else {
    mismatch = GlyphMismatch(cell, character, look.glyphs);
    if (mismatch.empty()) mismatch = ColourMismatch(cell, colour, look.colours);
  }
  if (mismatch.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << Where(row, column) << " " << mismatch << "\n"
                                       << screen.Dump();
}

::testing::AssertionResult RowShows(const TerminalScreen& screen, int row, const Runs& runs,
                                    const Look& look) {
  int column = 1;
  for (const Run& run : runs) {
    for (const char c : run.text) {
      ::testing::AssertionResult shown =
          CellShows(screen, row, column, static_cast<unsigned char>(c), run.colour, look);
      if (!shown) return shown;
      ++column;
    }
  }
  // Continues where the runs stopped, and does nothing if they filled the row. The 7 is a
  // placeholder, as the colour of a blank is not compared.
  for (; column <= screen.columns(); ++column) {
    ::testing::AssertionResult shown = CellShows(screen, row, column, ' ', 7, look);
    if (!shown) return shown;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult RowsBlankFrom(const TerminalScreen& screen, int first) {
  // With no runs, each row is checked as blank from column 1. A first row below the bottom
  // succeeds without checking anything.
  for (int row = first; row <= screen.rows(); ++row) {
    ::testing::AssertionResult shown = RowShows(screen, row, {});
    if (!shown) return shown;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AttributesResetAtTheEnd(const std::string& output) {
  TerminalScreen after(80, 25);
  // The added X takes whatever attributes the output left switched on.
  after.Feed(output + "X");
  const CursorPosition cursor = after.Cursor();
  // Writing X moved the cursor one column on, so X is in the cell before it.
  const CellView cell = after.Cell(cursor.row, cursor.column - 1);
  if (cell.glyph_utf8 == "X" && cell.foreground == kDefaultColour &&
      cell.background == kDefaultColour && !cell.bold && !cell.blink) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "text after the end shows " << DescribeCell(cell);
}

std::string TranscriptHead(GlyphKind glyphs) {
  const bool utf8 = glyphs == GlyphKind::kUtf8;
  std::string rule;
  // Counts characters, not bytes: the UTF-8 line glyph takes three bytes, so the rule is 234 bytes
  // long there and 78 in ASCII.
  for (int i = 0; i < 78; ++i) rule += utf8 ? "─" : "-";
  return std::string(" %% Mirvak/2 1.11") + (utf8 ? "ß" : "s") +
         " os/2 ---one line to every active node    %%\n" + rule + "\n";
}

// Ends right after the opening bracket, with no line feed, because the input field follows on the
// same line. Only the active count varies; the total of 4 and the sender are fixed text.
std::string TranscriptUpToTheField(GlyphKind glyphs, const std::string& active) {
  const bool utf8 = glyphs == GlyphKind::kUtf8;
  return TranscriptHead(glyphs) + "--< Active nodes : " + active +
         " of 4 node(s)\n"
         "--< Enter broadcast message Sysop.\n"
         "\n"
         "   Pipe & Carrots codes can be used.\n" +
         (utf8 ? "┌─" : "+-") + " Enter Message\n" + (utf8 ? "└> (" : "+> (");
}

}  // namespace mirvak::e2e
