#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "console/control_codes.h"

namespace mirvak {
namespace {

// The SGR state that shows an attribute. Colours are ANSI indexes; -1 is the
// terminal's default colour.
struct Pen {
  bool bold = false;
  bool blink = false;
  int foreground = -1;
  int background = -1;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// PC and ANSI colour numbers swap the blue and red bits; bit 3 (bright) is the same.
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

int AnsiColour(int pc_colour) {
  return kPcToAnsi[static_cast<std::size_t>(pc_colour & 7)] | (pc_colour & 8);
}

// The pen for `attribute`: bright foregrounds as bold where the terminal has
// fewer than 16 colours, only bold and blink where it has none.
Pen PenFor(const TerminalCapabilities& caps, std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  Pen pen;
  pen.blink = (attribute & 0x80) != 0;
  if (caps.colours == 0) {
    pen.bold = foreground >= 8;
    return pen;
  }
  if (caps.colours >= 16) {
    pen.foreground = AnsiColour(foreground);
  } else {
    pen.bold = foreground >= 8;
    pen.foreground = AnsiColour(foreground & 7);
  }
  // Background 0 is the terminal's own background, which the user chose.
  pen.background = background == 0 ? -1 : AnsiColour(background);
  return pen;
}

// Whether the terminal shows `a` and `b` alike: blanks by their background
// alone, glyphs by the character and the whole pen.
bool LooksSame(const TerminalView& terminal, const Cell& a, const Cell& b) {
  const Pen pen_a = PenFor(terminal.caps, a.attribute);
  const Pen pen_b = PenFor(terminal.caps, b.attribute);
  if (IsBlankGlyph(a.character) && IsBlankGlyph(b.character)) {
    return pen_a.background == pen_b.background;
  }
  return a.character == b.character && pen_a == pen_b;
}

// Whether the current pen draws `cell` unchanged: a blank needs only the
// background to match, a glyph the whole pen.
bool PenDraws(const TerminalView& terminal, const Cell& cell) {
  return terminal.pen_known && LooksSame(terminal, cell, Cell{cell.character, terminal.pen, true});
}

// Sends the SGR changes from the current pen to `attribute`. terminfo can
// turn off bold or blink, or go back to the default background, only with
// sgr0.
void SetPen(TerminalView& terminal, std::uint8_t attribute) {
  const TerminalCapabilities& caps = terminal.caps;
  const Pen want = PenFor(caps, attribute);
  Pen have = PenFor(caps, terminal.pen);
  if (terminal.pen_known && have == want) {
    terminal.pen = attribute;
    return;
  }
  if (!terminal.pen_known || (have.bold && !want.bold) || (have.blink && !want.blink) ||
      (have.background >= 0 && want.background < 0)) {
    terminal.out += caps.reset_attributes;
    have = Pen{};
  }
  if (want.bold && !have.bold) terminal.out += caps.bold;
  if (want.blink && !have.blink) terminal.out += caps.blink;
  // After sgr0 the foreground is the terminal's default (-1), never one we want.
  if (want.foreground >= 0 && want.foreground != have.foreground) {
    terminal.out += caps.foreground[static_cast<std::size_t>(want.foreground)];
  }
  if (want.background >= 0 && want.background != have.background) {
    terminal.out += caps.background[static_cast<std::size_t>(want.background)];
  }
  terminal.pen = attribute;
  terminal.pen_known = true;
}

// Sets the pen for a clear or scroll: the background of `attribute` where the
// terminal has bce, otherwise the default one, which erases the same with or
// without bce.
void SetErasePen(TerminalView& terminal, std::uint8_t attribute) {
  if (!terminal.caps.background_colour_erase) attribute &= 0x0F;
  if (!PenDraws(terminal, Cell{' ', attribute, true})) SetPen(terminal, attribute);
}

// Moves the cursor right to `column` on its row by rewriting the cells in
// between, when the current pen draws them all and that takes fewer than
// `limit` bytes. Returns false, having written nothing, otherwise.
bool WriteAcross(TerminalView& terminal, const Cell* wanted_row, int column, std::size_t limit) {
  const int from = terminal.shown.cursor_column;
  for (int passed = from; passed < column; ++passed) {
    const Cell& cell = wanted_row[passed - 1];
    if (!cell.drawn || !PenDraws(terminal, cell)) return false;
  }
  const std::size_t start = terminal.out.size();
  for (int passed = from; passed < column; ++passed) {
    const Cell& cell = wanted_row[passed - 1];
    AppendGlyph(terminal.out, IsBlankGlyph(cell.character) ? ' ' : cell.character, terminal.glyphs);
    if (terminal.out.size() - start >= limit) {
      terminal.out.resize(start);
      return false;
    }
  }
  return true;
}

// Moves the cursor to `column`, `row` (whose model cells are `wanted_row`)
// with the shortest of CR, BS, LF, CR LF, rewriting cells and addressing.
void MoveTo(TerminalView& terminal, const Cell* wanted_row, int column, int row) {
  ScreenModel& shown = terminal.shown;
  const bool known = terminal.cursor_known;
  const int from_column = shown.cursor_column;
  const int from_row = shown.cursor_row;
  if (known && row == from_row && column == from_column) return;
  if (known && row == from_row && column == 1) {
    terminal.out += '\r';
  } else if (known && row == from_row && column == from_column - 1) {
    terminal.out += '\b';
  } else if (known && row == from_row + 1 && column == from_column) {
    terminal.out += '\n';  // raw mode: LF keeps the column; never from the bottom row here
  } else if (known && row == from_row + 1 && column == 1) {
    terminal.out += "\r\n";
  } else {
    const std::string address = FormatCursorAddress(terminal.caps, column, row);
    const bool across = known && row == from_row && column > from_column &&
                        WriteAcross(terminal, wanted_row, column, address.size());
    if (!across) terminal.out += address;
  }
  shown.cursor_column = column;
  shown.cursor_row = row;
  terminal.cursor_known = true;
}

void ClearTerminal(TerminalView& terminal, std::uint8_t attribute) {
  if (terminal.caps.background_colour_erase) {
    SetPen(terminal, attribute);
  } else {
    SetErasePen(terminal, attribute);
  }
  terminal.out += terminal.caps.clear_screen;
  ScreenModel& shown = terminal.shown;
  std::fill(shown.cells.begin(), shown.cells.end(), Cell{' ', terminal.pen, true});
  shown.cursor_column = 1;
  shown.cursor_row = 1;
  terminal.cursor_known = true;
}

// Scrolls the terminal `count` rows, as the model already has, with ind on
// the bottom row. `fill` is the attribute the new rows are likely blank in.
void Scroll(TerminalView& terminal, const ScreenModel& model, int count, std::uint8_t fill) {
  ScreenModel& shown = terminal.shown;
  if (count >= shown.height) {
    ClearTerminal(terminal, fill);
    return;
  }
  SetErasePen(terminal, fill);
  // ind keeps the column, so a cursor already on the bottom row stays put.
  if (!terminal.cursor_known || shown.cursor_row != shown.height) {
    MoveTo(terminal, &CellAt(model, 1, shown.height), 1, shown.height);
  }
  for (int i = 0; i < count; ++i) terminal.out += terminal.caps.scroll_forward;
  const auto shifted = static_cast<std::ptrdiff_t>(shown.width) * count;
  std::copy(shown.cells.begin() + shifted, shown.cells.end(), shown.cells.begin());
  std::fill(shown.cells.end() - shifted, shown.cells.end(), Cell{' ', terminal.pen, true});
}

void DrawCell(TerminalView& terminal, const ScreenModel& model, int column, int row) {
  const Cell* wanted_row = &CellAt(model, 1, row);
  MoveTo(terminal, wanted_row, column, row);
  const Cell& wanted = wanted_row[column - 1];
  SetPen(terminal, wanted.attribute);
  AppendGlyph(terminal.out, wanted.character, terminal.glyphs);
  // After the last column, where the cursor stands depends on how the
  // terminal wraps.
  if (column < model.width) {
    ++terminal.shown.cursor_column;
  } else {
    terminal.cursor_known = false;
  }
}

void DrawDifferences(TerminalView& terminal, const ScreenModel& model) {
  for (int row = 1; row <= model.height; ++row) {
    const Cell* wanted_row = &CellAt(model, 1, row);
    Cell* seen_row = &CellAt(terminal.shown, 1, row);
    for (int column = 1; column <= model.width; ++column) {
      const Cell& wanted = wanted_row[column - 1];
      Cell& seen = seen_row[column - 1];
      if (!wanted.drawn || wanted == seen) continue;
      // Writing the bottom-right cell would scroll: skip it, it stays unknown.
      if (column == model.width && row == model.height && !terminal.caps.last_cell_safe) continue;
      if (!seen.drawn || !LooksSame(terminal, wanted, seen)) DrawCell(terminal, model, column, row);
      // Cells that look the same are interchangeable; storing the model's
      // makes the next compare exact.
      seen = wanted;
    }
  }
}

// Whether the terminal is known to show every cell as a blank of `attribute`,
// so that clearing it in that attribute would change nothing it shows.
bool ShowsBlankPage(const TerminalView& terminal, std::uint8_t attribute) {
  const Cell blank{' ', attribute, true};
  return std::all_of(
      terminal.shown.cells.begin(), terminal.shown.cells.end(),
      [&](const Cell& cell) { return cell.drawn && LooksSame(terminal, cell, blank); });
}

}  // namespace

// The signal ending: CAN first, since it cancels an escape sequence the
// signal cut in the middle. The move is from row 1, not from where the cursor
// is, which the handler cannot tell while a frame is in flight, and goes down
// by line feeds (raw mode: they keep the column), so that the ending for a
// row is the start of the ending for every row below it.
Renderer::Renderer(TerminalCapabilities caps, GlyphSet glyphs, int width, int height) {
  terminal_.caps = std::move(caps);
  terminal_.glyphs = glyphs;
  ResetScreen(terminal_.shown, width, height);
  signal_ending_ = static_cast<char>(kCancel) + terminal_.caps.reset_attributes +
                   FormatCursorAddress(terminal_.caps, 1, 1);
  signal_ending_.append(static_cast<std::size_t>(terminal_.shown.height - 1), '\n');
}

void Renderer::Clear(ScreenModel& screen, std::uint8_t attribute) {
  ClearModel(screen, attribute);
  cleared_ = true;
  clear_attribute_ = attribute;
  // Rows scrolled before the clear are gone with it.
  scrolls_ = 0;
}

void Renderer::MoveCursor(ScreenModel& screen, int column, int row) {
  MoveModelCursor(screen, column, row);
}

void Renderer::Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
                     bool placeholder) {
  for (const char c : text) {
    const auto character = static_cast<std::uint8_t>(c);
    if (character == kBell) ++bells_;
    if (WriteScrolls(screen, character)) ++scrolls_;
    WriteModelCharacter(screen, character, attribute, placeholder);
  }
}

namespace {

// The last row the program has drawn a glyph on; 0 for none.
int LastRowWithText(const ScreenModel& screen) {
  for (int row = screen.height; row >= 1; --row) {
    for (int column = 1; column <= screen.width; ++column) {
      const Cell& cell = CellAt(screen, column, row);
      if (cell.drawn && !IsBlankGlyph(cell.character)) return row;
    }
  }
  return 0;
}

// Whether the run may end at column 1 of `row`, the row below all the
// program drew: not when nothing was drawn, nor below the bottom row, since
// moving there would scroll.
bool EndsOnRow(const ScreenModel& screen, int row) {
  return row > 1 && row <= screen.height;
}

}  // namespace

std::string Renderer::Present(const ScreenModel& screen, FramePoint point) {
  TerminalView& terminal = terminal_;
  if (cleared_) {
    // The cell diff covers scrolls after the clear. A terminal already blank
    // in that attribute needs no clear.
    if (!ShowsBlankPage(terminal, clear_attribute_)) ClearTerminal(terminal, clear_attribute_);
  } else if (scrolls_ > 0) {
    Scroll(terminal, screen, scrolls_, CellAt(screen, screen.width, screen.height).attribute);
  }
  DrawDifferences(terminal, screen);
  // What follows the end or a failure report starts on a row of its own.
  const int below = LastRowWithText(screen) + 1;
  const bool leaving = point == FramePoint::kAtEnd || point == FramePoint::kBeforeReport;
  if (leaving && EndsOnRow(screen, below)) {
    MoveTo(terminal, &CellAt(screen, 1, below), 1, below);
  } else {
    MoveTo(terminal, &CellAt(screen, 1, screen.cursor_row), screen.cursor_column,
           screen.cursor_row);
  }
  for (int i = 0; i < bells_; ++i) terminal.out += terminal.caps.bell;
  if (point == FramePoint::kAtEnd) terminal.out += terminal.caps.reset_attributes;
  cleared_ = false;
  scrolls_ = 0;
  bells_ = 0;
  return std::exchange(terminal.out, {});
}

std::string_view Renderer::SignalEnding(const ScreenModel& screen) const {
  std::size_t length = 1 + terminal_.caps.reset_attributes.size();
  const int text_rows = LastRowWithText(screen);
  if (text_rows > 0) {
    const int row = std::min(text_rows + 1, screen.height);
    length += FormatCursorAddress(terminal_.caps, 1, 1).size() + static_cast<std::size_t>(row - 1);
  }
  return std::string_view(signal_ending_).substr(0, length);
}

}  // namespace mirvak
