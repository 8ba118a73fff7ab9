#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace mirvak {
namespace {

// PC colour numbers to ANSI indexes through the low three bits; bit 3 (bright) is kept.
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

int AnsiColour(int pc_colour) {
  return kPcToAnsi[static_cast<std::size_t>(pc_colour & 7)] | (pc_colour & 8);
}

// How the terminal shows `attribute`: bright foregrounds as bold where it has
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

// Brings the terminal's drawing state to `attribute`. terminfo has no way to
// turn bold or blink off or to return to the default background alone, so
// those go through sgr0.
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

// Whether the terminal's pen is known and erases in the background of `attribute`.
bool PenBackgroundIs(const TerminalView& terminal, std::uint8_t attribute) {
  return terminal.pen_known && PenFor(terminal.caps, terminal.pen).background ==
                                   PenFor(terminal.caps, attribute).background;
}

// Sets a pen for erasing (clear, scroll) that gives blanks in the background
// of `attribute` where the terminal has bce, and otherwise the default
// background, which every terminal gives whether it has bce or not.
void SetErasePen(TerminalView& terminal, std::uint8_t attribute) {
  if (!terminal.caps.background_colour_erase) attribute &= 0x0F;
  if (!PenBackgroundIs(terminal, attribute)) SetPen(terminal, attribute);
}

// Whether the terminal's pen draws `cell` as it looks without any change of
// attributes: the background for a blank, everything for a glyph.
bool PenDraws(const TerminalView& terminal, const Cell& cell) {
  if (!terminal.pen_known) return false;
  if (cell.attribute == terminal.pen) return true;
  const Pen have = PenFor(terminal.caps, terminal.pen);
  const Pen want = PenFor(terminal.caps, cell.attribute);
  return IsBlankGlyph(cell.character) ? have.background == want.background : have == want;
}

// Takes the cursor, known to stand on the row of `wanted_row` left of
// `column`, right to `column` by writing again the cells it passes, where the
// pen draws each of them as the model has them and that takes fewer than
// `limit` bytes. False, with nothing written, where it does not.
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

// Moves the terminal's cursor to `column`, `row` of the model, whose cells
// on that row are `wanted_row`, with the shortest of CR, BS, LF, CR LF,
// writing cells again (WriteAcross) and cursor addressing.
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

// The model has scrolled `count` rows already; the terminal follows with ind
// on its bottom row. `fill` is the attribute the new rows are likely blank in.
void Scroll(TerminalView& terminal, const ScreenModel& model, int count, std::uint8_t fill) {
  ScreenModel& shown = terminal.shown;
  if (count >= shown.height) {
    ClearTerminal(terminal, fill);
    return;
  }
  SetErasePen(terminal, fill);
  // On the bottom row already, the cursor keeps its column: ind keeps it too.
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
  // In the last column the cursor waits for a wrap, or has wrapped: its
  // place depends on the terminal.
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
      // Left undrawn, and so unknown, where writing it would scroll.
      if (column == model.width && row == model.height && !terminal.caps.last_cell_safe) continue;
      if (!seen.drawn || !LooksSame(terminal, wanted, seen)) DrawCell(terminal, model, column, row);
      // Identical looks are interchangeable: keeping the model's cell lets
      // it compare equal next time.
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

// Nothing known about the terminal: neither its cells, nor its cursor, nor its pen.
void ForgetTerminal(TerminalView& terminal, int width, int height) {
  ResetScreen(terminal.shown, width, height);
  terminal.cursor_known = false;
  terminal.pen_known = false;
  terminal.pen = 0x07;
}

}  // namespace

Renderer::Renderer(TerminalCapabilities caps, GlyphSet glyphs, int width, int height) {
  terminal_.caps = std::move(caps);
  terminal_.glyphs = glyphs;
  ForgetTerminal(terminal_, width, height);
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
    switch (WriteModelCharacter(screen, static_cast<std::uint8_t>(c), attribute, placeholder)) {
      case WriteEffect::kBell:
        ++bells_;
        break;
      case WriteEffect::kScroll:
        ++scrolls_;
        break;
      case WriteEffect::kNone:
        break;
    }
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

// Whether the cursor moves on to column 1 of `row`, the one below all the
// program drew, at the end: not with nothing drawn, and not below a screen
// drawn down to its bottom row, where moving on would scroll.
bool EndsOnRow(const ScreenModel& screen, int row) {
  return row > 1 && row <= screen.height;
}

}  // namespace

void Renderer::Present(const ScreenModel& screen, FramePoint point, std::string& out) {
  TerminalView& terminal = terminal_;
  if (screen.width != terminal.shown.width || screen.height != terminal.shown.height) {
    ForgetTerminal(terminal, screen.width, screen.height);
  }
  if (cleared_) {
    // The clear came before any scroll still counted: the cell compare
    // covers those. A page the terminal shows blank already needs no clear.
    if (!ShowsBlankPage(terminal, clear_attribute_)) ClearTerminal(terminal, clear_attribute_);
  } else if (scrolls_ > 0) {
    Scroll(terminal, screen, scrolls_, CellAt(screen, screen.width, screen.height).attribute);
  }
  DrawDifferences(terminal, screen);
  // At the end, what the shell prints next gets a row of its own below all
  // the program drew, the cells left as they are, and so does a failure
  // report before it; a screen drawn down to its bottom row keeps the cursor
  // where it is, since moving on would scroll.
  const int below = LastRowWithText(screen) + 1;
  const bool leaving = point == FramePoint::kAtEnd || point == FramePoint::kBeforeReport;
  if (leaving && EndsOnRow(screen, below)) {
    MoveTo(terminal, &CellAt(screen, 1, below), 1, below);
  } else {
    MoveTo(terminal, &CellAt(screen, 1, screen.cursor_row), screen.cursor_column,
           screen.cursor_row);
  }
  for (int i = 0; i < bells_; ++i) terminal.out += terminal.caps.bell;
  cleared_ = false;
  scrolls_ = 0;
  bells_ = 0;
  out += terminal.out;
  terminal.out.clear();
}

std::string Renderer::ResetSequence() const {
  return terminal_.caps.reset_attributes;
}

// Addressed, not moved from where the cursor is: the handler cannot tell
// how much of a frame on its way has arrived.
int Renderer::AppendCutShortEnd(const ScreenModel& screen, std::string& out) const {
  const int below = LastRowWithText(screen) + 1;
  if (EndsOnRow(screen, below)) out += FormatCursorAddress(terminal_.caps, 1, below);
  out += terminal_.caps.reset_attributes;
  return below;
}

}  // namespace mirvak
