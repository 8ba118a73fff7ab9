#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "console/cp437.h"

namespace mirvak {
namespace {

// PC colour numbers to ANSI indexes through the low three bits; bit 3 (bright) is kept.
constexpr std::array<int, 8> kPcToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

std::int8_t AnsiColour(int pc_colour) {
  return static_cast<std::int8_t>(kPcToAnsi[static_cast<std::size_t>(pc_colour & 7)] |
                                  (pc_colour & 8));
}

Pen PenFor(const TerminalCapabilities& caps, std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  Pen pen = kPlainPen;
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
  pen.background = background == 0 ? std::int8_t{-1} : AnsiColour(background);
  return pen;
}

bool IsBlankGlyph(std::uint8_t character) {
  return character == ' ' || character == 0 || character == 255;
}

inline bool LooksSame(const Renderer& renderer, const Cell& a, const Cell& b) {
  const Pen& pen_a = renderer.pens[a.attribute];
  const Pen& pen_b = renderer.pens[b.attribute];
  if (IsBlankGlyph(a.character) && IsBlankGlyph(b.character)) {
    return pen_a.background == pen_b.background;
  }
  return a.character == b.character && pen_a == pen_b;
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

Glyph GlyphFor(bool utf8, std::uint8_t character) {
  Glyph glyph;
  const auto take = [&glyph](std::string_view bytes) {
    glyph.length = static_cast<std::uint8_t>(bytes.size());
    bytes.copy(glyph.bytes.data(), bytes.size());
  };
  // Codes 32 to 126 are ASCII in both forms.
  if (character >= 0x20 && character < 0x7F) {
    const char ascii = static_cast<char>(character);
    take(std::string_view(&ascii, 1));
  } else if (utf8 && IsOnePrintableCharacter(Cp437ToUtf8(character))) {
    take(Cp437ToUtf8(character));
  } else if (const char ascii = Cp437ToAscii(character); !utf8 && ascii >= 0x20 && ascii < 0x7F) {
    take(std::string_view(&ascii, 1));
  } else {
    take("?");
  }
  return glyph;
}

// The glyph of a character not drawn before.
const Glyph& WorkOutGlyph(Renderer& renderer, std::uint8_t character) {
  Glyph& glyph = renderer.glyphs[character];
  glyph = GlyphFor(renderer.utf8, character);
  return glyph;
}

inline void AppendGlyph(Renderer& renderer, std::uint8_t character) {
  if (character >= 0x20 && character < 0x7F) {
    renderer.out.push_back(static_cast<char>(character));
    return;
  }
  const Glyph& known = renderer.glyphs[character];
  const Glyph& glyph = known.length != 0 ? known : WorkOutGlyph(renderer, character);
  renderer.out.append_first(glyph.bytes, glyph.length);
}

// The sequence of colour `slot` (kForegroundSlots + i: background i), asked
// of the capabilities the first time it is drawn.
const std::string& ColourOf(Renderer& renderer, int slot) {
  const std::uint32_t bit = 1u << slot;
  std::string& sequence = renderer.colours[static_cast<std::size_t>(slot)];
  if ((renderer.colours_known & bit) == 0) {
    sequence = slot < kForegroundSlots ? ForegroundSequence(renderer.caps, slot)
                                       : BackgroundSequence(renderer.caps, slot - kForegroundSlots);
    renderer.colours_known |= bit;
  }
  return sequence;
}

// Brings the terminal's drawing state to `attribute`. terminfo has no way to
// turn bold or blink off or to return to the default background alone, so
// those go through sgr0.
void ChangePen(Renderer& renderer, std::uint8_t attribute) {
  const TerminalCapabilities& caps = renderer.caps;
  const Pen& want = renderer.pens[attribute];
  Pen have = renderer.pens[renderer.pen];
  if (renderer.pen_known && have == want) {
    renderer.pen = attribute;
    return;
  }
  if (!renderer.pen_known || (have.bold && !want.bold) || (have.blink && !want.blink) ||
      (have.background >= 0 && want.background < 0)) {
    renderer.out += caps.reset_attributes;
    have = kPlainPen;
  }
  if (want.bold && !have.bold) renderer.out += caps.bold;
  if (want.blink && !have.blink) renderer.out += caps.blink;
  // After sgr0 the foreground is the terminal's default (-1), never one we want.
  if (want.foreground >= 0 && want.foreground != have.foreground) {
    renderer.out += ColourOf(renderer, want.foreground);
  }
  if (want.background >= 0 && want.background != have.background) {
    renderer.out += ColourOf(renderer, kForegroundSlots + want.background);
  }
  renderer.pen = attribute;
  renderer.pen_known = true;
}

// Most cells are drawn in the attribute of the one before them.
inline void SetPen(Renderer& renderer, std::uint8_t attribute) {
  if (!renderer.pen_known || renderer.pen != attribute) ChangePen(renderer, attribute);
}

bool PenBackgroundIs(const Renderer& renderer, std::uint8_t attribute) {
  return renderer.pen_known &&
         renderer.pens[renderer.pen].background == renderer.pens[attribute].background;
}

// Sets a pen for erasing (clear, scroll) that gives blanks in the background
// of `attribute` where the terminal has bce, and otherwise the default
// background, which every terminal gives whether it has bce or not.
void SetErasePen(Renderer& renderer, std::uint8_t attribute) {
  if (!renderer.caps.background_colour_erase) attribute &= 0x0F;
  if (!PenBackgroundIs(renderer, attribute)) SetPen(renderer, attribute);
}

void AppendDecimal(std::string& out, int value) {
  char digits[12];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) out += digits[--count];
}

// CSI row ; column H, as FormatCursorAddress gives it for such a terminal,
// without going through the terminfo string for every move.
void FormatEcmaCursorAddress(std::string& out, int column, int row) {
  out.assign("\x1b[");
  AppendDecimal(out, row);
  out += ';';
  AppendDecimal(out, column);
  out += 'H';
}

// The cursor address of `column`, `row`. The last one is kept: a move is
// often weighed (WriteAcross) before it is made.
const std::string& CursorAddress(Renderer& renderer, int column, int row) {
  if (renderer.address_column != column || renderer.address_row != row) {
    if (renderer.ecma_cursor_address) {
      FormatEcmaCursorAddress(renderer.address, column, row);
    } else {
      renderer.address = FormatCursorAddress(renderer.caps, column, row);
    }
    renderer.address_column = column;
    renderer.address_row = row;
  }
  return renderer.address;
}

std::size_t DecimalLength(int value) {
  std::size_t length = 1;
  for (; value >= 10; value /= 10) ++length;
  return length;
}

// How long the cursor address of `column`, `row` is: for the ECMA-48 form
// counted, since most moves weighed are not made.
std::size_t CursorAddressLength(Renderer& renderer, int column, int row) {
  if (!renderer.ecma_cursor_address) return CursorAddress(renderer, column, row).size();
  return 4 + DecimalLength(row) + DecimalLength(column);  // CSI row ; column H
}

// Moves the terminal's cursor with the shortest of CR, BS, LF, CR LF and
// cursor addressing.
void MoveTo(Renderer& renderer, int column, int row) {
  ScreenModel& shown = renderer.shown;
  const int from_column = shown.cursor_column;
  const int from_row = shown.cursor_row;
  if (renderer.cursor_known && row == from_row && column == from_column) return;
  if (renderer.cursor_known && row == from_row && column == 1) {
    renderer.out += '\r';
  } else if (renderer.cursor_known && row == from_row && column == from_column - 1) {
    renderer.out += '\b';
  } else if (renderer.cursor_known && row == from_row + 1 && column == from_column) {
    renderer.out += '\n';  // raw mode: LF keeps the column; never from the bottom row here
  } else if (renderer.cursor_known && row == from_row + 1 && column == 1) {
    renderer.out += "\r\n";
  } else {
    renderer.out += CursorAddress(renderer, column, row);
  }
  shown.cursor_column = column;
  shown.cursor_row = row;
  renderer.cursor_known = true;
}

void FillShown(Renderer& renderer, const Cell& cell) {
  ScreenModel& shown = renderer.shown;
  FillCells(shown.cells.data(), static_cast<std::size_t>(shown.width * shown.height), cell);
}

void Clear(Renderer& renderer, std::uint8_t attribute) {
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
  FillCells(shown.cells.data() + row_length * (shown.height - rows),
            static_cast<std::size_t>(row_length * rows), Cell{' ', renderer.pen, true});
}

// The model has scrolled `count` rows already; the terminal follows with ind
// on its bottom row. `fill` is the attribute the new rows are likely blank in.
void Scroll(Renderer& renderer, int count, std::uint8_t fill) {
  ScreenModel& shown = renderer.shown;
  if (count >= shown.height) {
    Clear(renderer, fill);
    return;
  }
  SetErasePen(renderer, fill);
  if (!renderer.cursor_known || shown.cursor_row != shown.height) MoveTo(renderer, 1, shown.height);
  for (int i = 0; i < count; ++i) renderer.out += renderer.caps.scroll_forward;
  ShiftShownUp(renderer, count);
}

// Whether the terminal's pen draws `cell` as it looks without any change of
// attributes: the background for a blank, everything for a glyph.
bool PenDraws(const Renderer& renderer, const Cell& cell) {
  if (!renderer.pen_known) return false;
  if (cell.attribute == renderer.pen) return true;
  const Pen& have = renderer.pens[renderer.pen];
  const Pen& want = renderer.pens[cell.attribute];
  return IsBlankGlyph(cell.character) ? have.background == want.background : have == want;
}

// Takes the cursor, known to stand on `row` left of `column`, right to
// `column` by writing again the cells it passes, where the pen draws each of
// them as the terminal shows it and that is shorter than addressing the
// cursor. False, with nothing written, where it is not.
bool WriteCellsAcross(Renderer& renderer, const Cell* wanted_row, int column, int row) {
  ScreenModel& shown = renderer.shown;
  for (int passed = shown.cursor_column; passed < column; ++passed) {
    const Cell& cell = wanted_row[passed - 1];
    if (!cell.drawn || !PenDraws(renderer, cell)) return false;
  }
  const std::size_t start = renderer.out.size();
  const std::size_t limit = CursorAddressLength(renderer, column, row);
  for (int passed = shown.cursor_column; passed < column; ++passed) {
    const Cell& cell = wanted_row[passed - 1];
    AppendGlyph(renderer, IsBlankGlyph(cell.character) ? ' ' : cell.character);
    if (renderer.out.size() - start >= limit) {
      renderer.out.resize(start);
      return false;
    }
  }
  shown.cursor_column = column;
  return true;
}

// WriteCellsAcross where the cursor stands on `row` left of `column`; mostly
// it does not, which is told without a call.
inline bool WriteAcross(Renderer& renderer, const Cell* wanted_row, int column, int row) {
  const ScreenModel& shown = renderer.shown;
  if (!renderer.cursor_known || shown.cursor_row != row || shown.cursor_column >= column) {
    return false;
  }
  return WriteCellsAcross(renderer, wanted_row, column, row);
}

void DrawCell(Renderer& renderer, const ScreenModel& model, const Cell* wanted_row, int column,
              int row) {
  ScreenModel& shown = renderer.shown;
  // Most cells follow the one drawn before them.
  const bool cursor_there =
      renderer.cursor_known && shown.cursor_row == row && shown.cursor_column == column;
  if (!cursor_there && !WriteAcross(renderer, wanted_row, column, row)) {
    MoveTo(renderer, column, row);
  }
  const Cell& wanted = wanted_row[column - 1];
  SetPen(renderer, wanted.attribute);
  AppendGlyph(renderer, wanted.character);
  // In the last column the cursor waits for a wrap, or has wrapped: its
  // place depends on the terminal.
  if (column < model.width) {
    ++shown.cursor_column;
  } else {
    renderer.cursor_known = false;
  }
}

// The columns, 1-based and inclusive, from the first to the last cell where
// two rows of `width` cells that differ somewhere differ. Compared a word at
// a time: an operation changes few cells of a row.
std::pair<int, int> DifferingColumns(const Cell* a, const Cell* b, int width) {
  static_assert(std::has_unique_object_representations_v<Cell>, "rows are compared as bytes");
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  const std::size_t size = sizeof(Cell) * static_cast<std::size_t>(width);
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  const auto words_differ = [x, y](std::size_t at) {
    std::uint64_t u = 0;
    std::uint64_t v = 0;
    std::memcpy(&u, x + at, kWord);
    std::memcpy(&v, y + at, kWord);
    return u != v;
  };
  std::size_t first = 0;
  while (first + kWord <= size && !words_differ(first)) first += kWord;
  while (x[first] == y[first]) ++first;
  std::size_t last = size - 1;
  while (last + 1 >= kWord && last + 1 - kWord > first && !words_differ(last + 1 - kWord)) {
    last -= kWord;
  }
  while (x[last] == y[last]) --last;
  return {static_cast<int>(first / sizeof(Cell)) + 1, static_cast<int>(last / sizeof(Cell)) + 1};
}

// Draws the cells of rows `first_row` to `last_row`, columns `first_column`
// to `last_column`, whose looks changed.
void DrawChangedCells(Renderer& renderer, const ScreenModel& model, int first_row, int last_row,
                      int first_column, int last_column) {
  ScreenModel& shown = renderer.shown;
  const int span = last_column - first_column + 1;
  const auto span_bytes = sizeof(Cell) * static_cast<std::size_t>(span);
  // Both hold their rows back to back, `width` cells each.
  const auto first_offset = static_cast<std::ptrdiff_t>(first_row - 1) * model.width;
  const Cell* wanted_row = model.cells.data() + first_offset;
  Cell* seen_row = shown.cells.data() + first_offset;
  for (int row = first_row; row <= last_row;
       ++row, wanted_row += model.width, seen_row += model.width) {
    // An operation changes a few cells: the rows it left alone go by whole.
    const Cell* wanted_span = wanted_row + (first_column - 1);
    const Cell* seen_span = seen_row + (first_column - 1);
    if (std::memcmp(wanted_span, seen_span, span_bytes) == 0) continue;
    auto [first, last] = DifferingColumns(wanted_span, seen_span, span);
    first += first_column - 1;
    last += first_column - 1;
    for (int column = first; column <= last; ++column) {
      const Cell& wanted = wanted_row[column - 1];
      Cell& seen = seen_row[column - 1];
      if (!wanted.drawn || wanted == seen) continue;
      // Left undrawn, and so unknown, where writing it would scroll.
      if (column == model.width && row == model.height && !renderer.caps.last_cell_safe) continue;
      if (!seen.drawn || !LooksSame(renderer, wanted, seen)) {
        DrawCell(renderer, model, wanted_row, column, row);
      }
      // Identical looks are interchangeable: keeping the model's cell lets
      // the row compare equal next time.
      seen = wanted;
    }
  }
}

// Whether the terminal is known to show every cell as a blank of `attribute`,
// so that clearing it in that attribute would change nothing it shows.
bool ShowsBlankPage(const Renderer& renderer, std::uint8_t attribute) {
  const ScreenModel& shown = renderer.shown;
  const Cell blank{' ', attribute, true};
  const Cell* cell = shown.cells.data();
  const auto count = static_cast<std::size_t>(shown.width * shown.height);
  // A page is mostly one cell over and over: when every cell equals the
  // next, the first tells for all.
  if (std::memcmp(cell, cell + 1, (count - 1) * sizeof(Cell)) == 0) {
    return cell->drawn && LooksSame(renderer, *cell, blank);
  }
  for (const Cell* const end = cell + count; cell != end; ++cell) {
    if (!cell->drawn || !LooksSame(renderer, *cell, blank)) return false;
  }
  return true;
}

// Nothing known about the terminal: neither its cells, nor its cursor, nor its pen.
void ForgetTerminal(Renderer& renderer, int width, int height) {
  ResetScreen(renderer.shown, width, height);
  renderer.cursor_known = false;
  renderer.compare_every_row = true;
  renderer.pen_known = false;
  renderer.pen = 0x07;
}

}  // namespace

void InitRenderer(Renderer& renderer, TerminalCapabilities caps, bool utf8, int width, int height) {
  renderer.caps = std::move(caps);
  renderer.address_column = 0;
  renderer.utf8 = utf8;
  // A whole screen's bytes without growing on the way.
  renderer.out.reserve(16384);
  // An attribute's pen is its foreground's, its background's and its blink
  // bit's: worked out for the 16 + 8 colours and put together.
  std::array<Pen, 16> foregrounds;
  std::array<std::int8_t, 8> backgrounds;
  for (std::size_t i = 0; i < 16; ++i) {
    foregrounds[i] = PenFor(renderer.caps, static_cast<std::uint8_t>(i));
  }
  for (std::size_t i = 0; i < 8; ++i) {
    backgrounds[i] = PenFor(renderer.caps, static_cast<std::uint8_t>(i << 4)).background;
  }
  for (std::size_t i = 0; i < 256; ++i) {
    Pen& pen = renderer.pens[i];
    pen = foregrounds[i & 0x0F];
    pen.background = backgrounds[(i >> 4) & 0x07];
    pen.blink = (i & 0x80) != 0;
  }
  // Every glyph not worked out yet (length 0), the table cleared as bytes.
  static_assert(std::is_trivially_copyable_v<Glyph>);
  std::memset(static_cast<void*>(renderer.glyphs.data()), 0, sizeof renderer.glyphs);
  renderer.colours_known = 0;
  const TerminalCapabilities& kept = renderer.caps;
  renderer.ecma_cursor_address =
      kept.cursor_addressing &&
      (!kept.cursor_address_from_terminfo || kept.cursor_address == "\x1b[%i%p1%d;%p2%dH");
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
  // Rows the model left alone are as the terminal shows them: drawing makes
  // them so, and a clear or scroll of the terminal follows one of the model,
  // which changes every row.
  int first_row = std::max(model.changed_first, 1);
  int last_row = std::min(model.changed_last, model.height);
  int first_column = std::max(model.changed_first_column, 1);
  int last_column = std::min(model.changed_last_column, model.width);
  if (renderer.compare_every_row) {
    first_row = 1;
    last_row = model.height;
    first_column = 1;
    last_column = model.width;
    renderer.compare_every_row = false;
  }
  model.cleared = false;
  model.scrolls = 0;
  model.bells = 0;
  model.changed_first = model.height + 1;
  model.changed_last = 0;
  model.changed_first_column = model.width + 1;
  model.changed_last_column = 0;
  if (cleared) {
    // The clear came before any scroll still counted: the cell diff covers
    // those. A page the terminal shows blank already needs no clear.
    if (!ShowsBlankPage(renderer, model.clear_attribute)) Clear(renderer, model.clear_attribute);
  } else if (scrolls > 0) {
    Scroll(renderer, scrolls, CellAt(std::as_const(model), model.width, model.height).attribute);
  }
  if (first_column <= last_column) {
    DrawChangedCells(renderer, model, first_row, last_row, first_column, last_column);
  }
  // The cursor goes across cells the terminal shows as the model has them by
  // writing them again, where that is shorter than addressing it.
  const Cell* cursor_row = &CellAt(std::as_const(model), 1, model.cursor_row);
  if (!WriteAcross(renderer, cursor_row, model.cursor_column, model.cursor_row)) {
    MoveTo(renderer, model.cursor_column, model.cursor_row);
  }
  for (int i = 0; i < bells; ++i) renderer.out += renderer.caps.bell;
}

std::string ResetSequence(const Renderer& renderer) {
  return renderer.caps.reset_attributes;
}

}  // namespace mirvak
