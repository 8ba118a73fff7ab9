#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "console/cp437.h"

namespace mirvak {
namespace {

// PC colour numbers to ANSI indexes through the low three bits; bit 3 (bright) is kept.
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

int AnsiColour(int pc_colour) {
  return kPcToAnsi[static_cast<std::size_t>(pc_colour & 7)] | (pc_colour & 8);
}

// The terminal's drawing state that shows an attribute. -1 is the terminal's
// default colour.
struct Pen {
  bool bold = false;
  bool blink = false;
  int foreground = -1;
  int background = -1;
  friend bool operator==(const Pen&, const Pen&) = default;
};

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

bool LooksSame(const TerminalCapabilities& caps, const Cell& a, const Cell& b) {
  if (IsBlankGlyph(a.character) && IsBlankGlyph(b.character)) {
    return PenFor(caps, a.attribute).background == PenFor(caps, b.attribute).background;
  }
  return a.character == b.character && PenFor(caps, a.attribute) == PenFor(caps, b.attribute);
}

// True when `text` is one well-formed UTF-8 character that is not a C0 or C1
// control: only such glyphs may reach the terminal.
bool IsOnePrintableCharacter(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t scalar = 0;
  if (lead < 0x80) {
    length = 1;
    scalar = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    scalar = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    scalar = lead & 0x07;
  } else {
    return false;
  }
  if (text.size() != length) return false;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return false;
    scalar = (scalar << 6) | (next & 0x3F);
  }
  constexpr std::array<char32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (scalar < kSmallest[length] || scalar > 0x10FFFF) return false;
  if (scalar >= 0xD800 && scalar <= 0xDFFF) return false;
  return scalar >= 0x20 && !(scalar >= 0x7F && scalar <= 0x9F);
}

void AppendGlyph(Renderer& renderer, std::uint8_t character) {
  if (renderer.utf8) {
    const std::string_view glyph = Cp437ToUtf8(character);
    if (IsOnePrintableCharacter(glyph)) {
      renderer.out += glyph;
      return;
    }
  } else {
    const char glyph = Cp437ToAscii(character);
    if (glyph >= 0x20 && glyph < 0x7F) {
      renderer.out += glyph;
      return;
    }
  }
  renderer.out += '?';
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

bool RowIsBlank(const ScreenModel& shown, int row) {
  if (row < 1 || row > shown.height) return true;
  for (int column = 1; column <= shown.width; ++column) {
    const Cell& cell = CellAt(shown, column, row);
    if (cell.drawn && !IsBlankGlyph(cell.character)) return false;
  }
  return true;
}

// Without cursor addressing the rows are the next lines of a stream: the
// cursor goes down with LF, left with BS or CR, right by writing again what
// the terminal shows, and never up. After the last column of a row the
// cursor is taken to be in a pending wrap, which CR LF ends.
bool StreamMoveTo(Renderer& renderer, int column, int row) {
  ScreenModel& shown = renderer.shown;
  std::string& out = renderer.out;
  if (!renderer.cursor_known) {
    out += "\r\n";
    shown.cursor_column = 1;
    ++shown.cursor_row;
    renderer.cursor_known = true;
  }
  if (row < shown.cursor_row) return false;
  if (row > shown.cursor_row) {
    if (shown.cursor_column != 1) out += '\r';
    out.append(static_cast<std::size_t>(row - shown.cursor_row), '\n');
    shown.cursor_column = 1;
    shown.cursor_row = row;
  }
  if (column < shown.cursor_column) {
    const int back = shown.cursor_column - column;
    if (back <= column) {
      out.append(static_cast<std::size_t>(back), '\b');
      shown.cursor_column = column;
    } else {
      out += '\r';
      shown.cursor_column = 1;
    }
  }
  for (; shown.cursor_column < column; ++shown.cursor_column) {
    const Cell& cell = CellAt(shown, shown.cursor_column, row);
    AppendGlyph(renderer, cell.drawn ? cell.character : ' ');
  }
  return true;
}

// Moves the terminal's cursor with the shortest of CR, BS, LF, CR LF and
// cursor addressing. False when the stream cannot get there.
bool MoveTo(Renderer& renderer, int column, int row) {
  if (!renderer.caps.cursor_addressing) return StreamMoveTo(renderer, column, row);
  ScreenModel& shown = renderer.shown;
  const int from_column = shown.cursor_column;
  const int from_row = shown.cursor_row;
  if (renderer.cursor_known && row == from_row && column == from_column) return true;
  if (renderer.cursor_known && row == from_row && column == 1) {
    renderer.out += '\r';
  } else if (renderer.cursor_known && row == from_row && column == from_column - 1) {
    renderer.out += '\b';
  } else if (renderer.cursor_known && row == from_row + 1 && column == from_column) {
    renderer.out += '\n';  // raw mode: LF keeps the column; never from the bottom row here
  } else if (renderer.cursor_known && row == from_row + 1 && column == 1) {
    renderer.out += "\r\n";
  } else {
    renderer.out += FormatCursorAddress(renderer.caps, column, row);
  }
  shown.cursor_column = column;
  shown.cursor_row = row;
  renderer.cursor_known = true;
  return true;
}

void FillShown(Renderer& renderer, const Cell& cell) {
  ScreenModel& shown = renderer.shown;
  std::fill_n(shown.cells.begin(), shown.width * shown.height, cell);
}

// A clear starts a new page on a fresh line of the stream.
void StreamClear(Renderer& renderer) {
  ScreenModel& shown = renderer.shown;
  if (!renderer.cursor_known || shown.cursor_column != 1 || !RowIsBlank(shown, shown.cursor_row)) {
    renderer.out += "\r\n";
  }
  FillShown(renderer, Cell{' ', renderer.pen, true});
  shown.cursor_column = 1;
  shown.cursor_row = 1;
  renderer.cursor_known = true;
}

void Clear(Renderer& renderer, std::uint8_t attribute) {
  if (!renderer.caps.cursor_addressing || renderer.caps.clear_screen.empty()) {
    StreamClear(renderer);
    return;
  }
  if (renderer.caps.background_colour_erase) {
    SetPen(renderer, attribute);
  } else {
    SetErasePen(renderer, attribute);
  }
  renderer.out += renderer.caps.clear_screen;
  FillShown(renderer, Cell{' ', renderer.pen, true});
  renderer.shown.cursor_column = 1;
  renderer.shown.cursor_row = 1;
  renderer.cursor_known = true;
}

void ShiftShownUp(Renderer& renderer, int rows) {
  ScreenModel& shown = renderer.shown;
  rows = std::min(rows, shown.height);
  const auto row_length = static_cast<std::ptrdiff_t>(shown.width);
  const auto first = shown.cells.begin();
  const auto end = first + row_length * shown.height;
  std::copy(first + row_length * rows, end, first);
  std::fill(end - row_length * rows, end, Cell{' ', renderer.pen, true});
}

// The model has scrolled `count` rows already; the terminal follows with ind
// on its bottom row. `fill` is the attribute the new rows are likely blank in.
void Scroll(Renderer& renderer, int count, std::uint8_t fill) {
  ScreenModel& shown = renderer.shown;
  if (!renderer.caps.cursor_addressing) {
    // The stream's lines stay; the page just starts further down.
    ShiftShownUp(renderer, count);
    shown.cursor_row -= count;
    return;
  }
  if (count >= shown.height) {
    Clear(renderer, fill);
    return;
  }
  SetErasePen(renderer, fill);
  if (!renderer.cursor_known || shown.cursor_row != shown.height) MoveTo(renderer, 1, shown.height);
  for (int i = 0; i < count; ++i) renderer.out += renderer.caps.scroll_forward;
  ShiftShownUp(renderer, count);
}

void DrawChangedCells(Renderer& renderer, const ScreenModel& model) {
  ScreenModel& shown = renderer.shown;
  for (int row = 1; row <= model.height; ++row) {
    for (int column = 1; column <= model.width; ++column) {
      const Cell& wanted = CellAt(model, column, row);
      Cell& seen = CellAt(shown, column, row);
      if (!wanted.drawn) continue;
      if (seen.drawn && LooksSame(renderer.caps, wanted, seen)) continue;
      if (column == model.width && row == model.height && !renderer.caps.last_cell_safe) continue;
      // A stream cell above the cursor is out of reach for good.
      if (MoveTo(renderer, column, row)) {
        SetPen(renderer, wanted.attribute);
        AppendGlyph(renderer, wanted.character);
        // In the last column the cursor waits for a wrap, or has wrapped:
        // its place depends on the terminal.
        if (column < model.width) {
          ++shown.cursor_column;
        } else {
          renderer.cursor_known = false;
        }
      }
      seen = wanted;
    }
  }
}

// Nothing known about the terminal: neither its cells, nor its cursor, nor its pen.
void ForgetTerminal(Renderer& renderer, int width, int height) {
  ResetScreen(renderer.shown, width, height);
  // Row 0: a stream starts on the line before the first page.
  renderer.shown.cursor_row = 0;
  renderer.cursor_known = false;
  renderer.pen_known = false;
  renderer.pen = 0x07;
}

}  // namespace

void InitRenderer(Renderer& renderer, const TerminalCapabilities& caps, bool utf8, int width,
                  int height) {
  renderer.caps = caps;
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
    // The clear came before any scroll still counted: the cell diff covers those.
    Clear(renderer, model.clear_attribute);
  } else if (scrolls > 0) {
    Scroll(renderer, scrolls, CellAt(model, model.width, model.height).attribute);
  }
  DrawChangedCells(renderer, model);
  MoveTo(renderer, model.cursor_column, model.cursor_row);
  for (int i = 0; i < bells; ++i) renderer.out += renderer.caps.bell;
}

std::string ResetSequence(const Renderer& renderer) {
  return renderer.caps.reset_attributes;
}

}  // namespace mirvak
