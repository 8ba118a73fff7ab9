#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "console/cp437.h"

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

bool IsBlankGlyph(std::uint8_t character) {
  return character == ' ' || character == 0 || character == 255;
}

// Whether the terminal shows `a` and `b` alike: blanks by their background
// alone, glyphs by the character and the whole pen.
bool LooksSame(const Renderer& renderer, const Cell& a, const Cell& b) {
  const Pen pen_a = PenFor(renderer.caps, a.attribute);
  const Pen pen_b = PenFor(renderer.caps, b.attribute);
  if (IsBlankGlyph(a.character) && IsBlankGlyph(b.character)) {
    return pen_a.background == pen_b.background;
  }
  return a.character == b.character && pen_a == pen_b;
}

// The glyph of `character`: its UTF-8 form or its ASCII look-alike, both of
// which are printable and free of control bytes (cp437.h).
void AppendGlyph(Renderer& renderer, std::uint8_t character) {
  if (renderer.utf8) {
    renderer.out += Cp437ToUtf8(character);
  } else {
    renderer.out += Cp437ToAscii(character);
  }
}

// Brings the terminal's drawing state to `attribute`. terminfo has no way to
// turn bold or blink off or to return to the default background alone, so
// those go through sgr0.
void SetPen(Renderer& renderer, std::uint8_t attribute) {
  const TerminalCapabilities& caps = renderer.caps;
  const Pen want = PenFor(caps, attribute);
  Pen have = PenFor(caps, renderer.pen);
  if (renderer.pen_known && have == want) {
    renderer.pen = attribute;
    return;
  }
  if (!renderer.pen_known || (have.bold && !want.bold) || (have.blink && !want.blink) ||
      (have.background >= 0 && want.background < 0)) {
    renderer.out += caps.reset_attributes;
    have = Pen{};
  }
  if (want.bold && !have.bold) renderer.out += caps.bold;
  if (want.blink && !have.blink) renderer.out += caps.blink;
  // After sgr0 the foreground is the terminal's default (-1), never one we want.
  if (want.foreground >= 0 && want.foreground != have.foreground) {
    renderer.out += caps.foreground[static_cast<std::size_t>(want.foreground)];
  }
  if (want.background >= 0 && want.background != have.background) {
    renderer.out += caps.background[static_cast<std::size_t>(want.background)];
  }
  renderer.pen = attribute;
  renderer.pen_known = true;
}

// Whether the terminal's pen is known and erases in the background of `attribute`.
bool PenBackgroundIs(const Renderer& renderer, std::uint8_t attribute) {
  return renderer.pen_known && PenFor(renderer.caps, renderer.pen).background ==
                                   PenFor(renderer.caps, attribute).background;
}

// Sets a pen for erasing (clear, scroll) that gives blanks in the background
// of `attribute` where the terminal has bce, and otherwise the default
// background, which every terminal gives whether it has bce or not.
void SetErasePen(Renderer& renderer, std::uint8_t attribute) {
  if (!renderer.caps.background_colour_erase) attribute &= 0x0F;
  if (!PenBackgroundIs(renderer, attribute)) SetPen(renderer, attribute);
}

// Whether the terminal's pen draws `cell` as it looks without any change of
// attributes: the background for a blank, everything for a glyph.
bool PenDraws(const Renderer& renderer, const Cell& cell) {
  if (!renderer.pen_known) return false;
  if (cell.attribute == renderer.pen) return true;
  const Pen have = PenFor(renderer.caps, renderer.pen);
  const Pen want = PenFor(renderer.caps, cell.attribute);
  return IsBlankGlyph(cell.character) ? have.background == want.background : have == want;
}

// Takes the cursor, known to stand on the row of `wanted_row` left of
// `column`, right to `column` by writing again the cells it passes, where the
// pen draws each of them as the model has them and that takes fewer than
// `limit` bytes. False, with nothing written, where it does not.
bool WriteAcross(Renderer& renderer, const Cell* wanted_row, int column, std::size_t limit) {
  const int from = renderer.shown.cursor_column;
  for (int passed = from; passed < column; ++passed) {
    const Cell& cell = wanted_row[passed - 1];
    if (!cell.drawn || !PenDraws(renderer, cell)) return false;
  }
  const std::size_t start = renderer.out.size();
  for (int passed = from; passed < column; ++passed) {
    const Cell& cell = wanted_row[passed - 1];
    AppendGlyph(renderer, IsBlankGlyph(cell.character) ? ' ' : cell.character);
    if (renderer.out.size() - start >= limit) {
      renderer.out.resize(start);
      return false;
    }
  }
  return true;
}

// Moves the terminal's cursor to `column`, `row` of the model, whose cells
// on that row are `wanted_row`, with the shortest of CR, BS, LF, CR LF,
// writing cells again (WriteAcross) and cursor addressing.
void MoveTo(Renderer& renderer, const Cell* wanted_row, int column, int row) {
  ScreenModel& shown = renderer.shown;
  const bool known = renderer.cursor_known;
  const int from_column = shown.cursor_column;
  const int from_row = shown.cursor_row;
  if (known && row == from_row && column == from_column) return;
  if (known && row == from_row && column == 1) {
    renderer.out += '\r';
  } else if (known && row == from_row && column == from_column - 1) {
    renderer.out += '\b';
  } else if (known && row == from_row + 1 && column == from_column) {
    renderer.out += '\n';  // raw mode: LF keeps the column; never from the bottom row here
  } else if (known && row == from_row + 1 && column == 1) {
    renderer.out += "\r\n";
  } else {
    const std::string address = FormatCursorAddress(renderer.caps, column, row);
    const bool across = known && row == from_row && column > from_column &&
                        WriteAcross(renderer, wanted_row, column, address.size());
    if (!across) renderer.out += address;
  }
  shown.cursor_column = column;
  shown.cursor_row = row;
  renderer.cursor_known = true;
}

void Clear(Renderer& renderer, std::uint8_t attribute) {
  if (renderer.caps.background_colour_erase) {
    SetPen(renderer, attribute);
  } else {
    SetErasePen(renderer, attribute);
  }
  renderer.out += renderer.caps.clear_screen;
  ScreenModel& shown = renderer.shown;
  std::fill(shown.cells.begin(), shown.cells.end(), Cell{' ', renderer.pen, true});
  shown.cursor_column = 1;
  shown.cursor_row = 1;
  renderer.cursor_known = true;
}

// The model has scrolled `count` rows already; the terminal follows with ind
// on its bottom row. `fill` is the attribute the new rows are likely blank in.
void Scroll(Renderer& renderer, const ScreenModel& model, int count, std::uint8_t fill) {
  ScreenModel& shown = renderer.shown;
  if (count >= shown.height) {
    Clear(renderer, fill);
    return;
  }
  SetErasePen(renderer, fill);
  // On the bottom row already, the cursor keeps its column: ind keeps it too.
  if (!renderer.cursor_known || shown.cursor_row != shown.height) {
    MoveTo(renderer, &CellAt(model, 1, shown.height), 1, shown.height);
  }
  for (int i = 0; i < count; ++i) renderer.out += renderer.caps.scroll_forward;
  const auto shifted = static_cast<std::ptrdiff_t>(shown.width) * count;
  std::copy(shown.cells.begin() + shifted, shown.cells.end(), shown.cells.begin());
  std::fill(shown.cells.end() - shifted, shown.cells.end(), Cell{' ', renderer.pen, true});
}

void DrawCell(Renderer& renderer, const ScreenModel& model, int column, int row) {
  const Cell* wanted_row = &CellAt(model, 1, row);
  MoveTo(renderer, wanted_row, column, row);
  const Cell& wanted = wanted_row[column - 1];
  SetPen(renderer, wanted.attribute);
  AppendGlyph(renderer, wanted.character);
  // In the last column the cursor waits for a wrap, or has wrapped: its
  // place depends on the terminal.
  if (column < model.width) {
    ++renderer.shown.cursor_column;
  } else {
    renderer.cursor_known = false;
  }
}

// Draws every drawn cell of the model whose looks differ from what the
// terminal shows, row by row.
void DrawDifferences(Renderer& renderer, const ScreenModel& model) {
  for (int row = 1; row <= model.height; ++row) {
    const Cell* wanted_row = &CellAt(model, 1, row);
    Cell* seen_row = &CellAt(renderer.shown, 1, row);
    for (int column = 1; column <= model.width; ++column) {
      const Cell& wanted = wanted_row[column - 1];
      Cell& seen = seen_row[column - 1];
      if (!wanted.drawn || wanted == seen) continue;
      // Left undrawn, and so unknown, where writing it would scroll.
      if (column == model.width && row == model.height && !renderer.caps.last_cell_safe) continue;
      if (!seen.drawn || !LooksSame(renderer, wanted, seen)) DrawCell(renderer, model, column, row);
      // Identical looks are interchangeable: keeping the model's cell lets
      // it compare equal next time.
      seen = wanted;
    }
  }
}

// Whether the terminal is known to show every cell as a blank of `attribute`,
// so that clearing it in that attribute would change nothing it shows.
bool ShowsBlankPage(const Renderer& renderer, std::uint8_t attribute) {
  const Cell blank{' ', attribute, true};
  return std::all_of(
      renderer.shown.cells.begin(), renderer.shown.cells.end(),
      [&](const Cell& cell) { return cell.drawn && LooksSame(renderer, cell, blank); });
}

// Nothing known about the terminal: neither its cells, nor its cursor, nor its pen.
void ForgetTerminal(Renderer& renderer, int width, int height) {
  ResetScreen(renderer.shown, width, height);
  renderer.cursor_known = false;
  renderer.pen_known = false;
  renderer.pen = 0x07;
}

}  // namespace

void InitRenderer(Renderer& renderer, TerminalCapabilities caps, bool utf8, int width, int height) {
  renderer.caps = std::move(caps);
  renderer.utf8 = utf8;
  renderer.out.clear();
  ForgetTerminal(renderer, width, height);
}

void RenderModel(Renderer& renderer, ScreenModel& model) {
  if (model.width != renderer.shown.width || model.height != renderer.shown.height) {
    ForgetTerminal(renderer, model.width, model.height);
  }
  const bool cleared = model.cleared;
  const int scrolls = model.scrolls;
  const int bells = model.bells;
  model.cleared = false;
  model.scrolls = 0;
  model.bells = 0;
  if (cleared) {
    // The clear came before any scroll still counted: the cell compare
    // covers those. A page the terminal shows blank already needs no clear.
    if (!ShowsBlankPage(renderer, model.clear_attribute)) Clear(renderer, model.clear_attribute);
  } else if (scrolls > 0) {
    Scroll(renderer, model, scrolls, CellAt(model, model.width, model.height).attribute);
  }
  DrawDifferences(renderer, model);
  MoveTo(renderer, &CellAt(model, 1, model.cursor_row), model.cursor_column, model.cursor_row);
  for (int i = 0; i < bells; ++i) renderer.out += renderer.caps.bell;
}

std::string ResetSequence(const Renderer& renderer) {
  return renderer.caps.reset_attributes;
}

}  // namespace mirvak
