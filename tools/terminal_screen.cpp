/*
 * Wraps a libvterm instance so that bytes can be fed in and the resulting screen inspected. Feed
 * drives the parser, which updates libvterm's own cells, cursor and pen, and calls back into this
 * object for bells and replies. The query methods read that state afresh on each call. Cell
 * converts between 1-based positions and libvterm's 0-based ones, and the text methods are built
 * on it.
 */
#include "tools/terminal_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>

namespace mirvak::testing {
namespace {

// Lead byte first, then six bits per continuation byte: U+20AC becomes E2 82 AC.
std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

int ColourIndex(const VTermColor& colour, bool background) {
  // The default test comes first because libvterm marks a default colour with a flag beside its
  // RGB or indexed type, so the later test alone would miss it.
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    return kDefaultColour;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : kDirectColour;
}

}  // namespace

TerminalScreen::TerminalScreen(int columns, int rows, BoldColours bold)
    : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &TerminalScreen::CollectReply, this);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  // Static because libvterm keeps the pointer to this table instead of copying it. The object
  // itself travels separately as the user pointer, so its address must stay fixed.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &TerminalScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without the reset, blank cells report an RGB black foreground instead of
  // the default one.
  vterm_screen_reset(screen_, 1);
  vterm_state_set_bold_highbright(state_, bold == BoldColours::kBright ? 1 : 0);
}

TerminalScreen::~TerminalScreen() {
  // Frees the state and screen layers too, as they belong to the VTerm.
  vterm_free(vt_);
}

void TerminalScreen::CollectReply(const char* bytes, std::size_t length, void* self) {
  static_cast<TerminalScreen*>(self)->replies_.append(bytes, length);
}

int TerminalScreen::OnBell(void* self) {
  ++static_cast<TerminalScreen*>(self)->bells_;
  return 1;
}

void TerminalScreen::Feed(std::string_view bytes) {
  // An empty view may hold a null pointer, so it never reaches libvterm. A sequence split between
  // two calls still works, since the parser keeps its state.
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string TerminalScreen::TakeReplies() {
  std::string out;
  // The swap empties the store, so each reply is handed out once.
  out.swap(replies_);
  return out;
}

CellView TerminalScreen::Cell(int row, int column) const {
  CellView view;
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return view;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  view.character = cell.chars[0];
  // An erased cell has no code point and keeps the default space, which AllBlank and RowText rely
  // on.
  if (cell.chars[0] != 0) {
    view.glyph_utf8.clear();
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      view.glyph_utf8 += EncodeUtf8(static_cast<char32_t>(cell.chars[i]));
    }
  }
  view.width = cell.width;
  view.foreground = ColourIndex(cell.fg, false);
  view.background = ColourIndex(cell.bg, true);
  view.bold = cell.attrs.bold;
  view.blink = cell.attrs.blink;
  view.reverse = cell.attrs.reverse;
  view.underline = cell.attrs.underline != VTERM_UNDERLINE_OFF;
  return view;
}

std::string TerminalScreen::RowText(int row) const {
  return TextAt(row, 1, columns_);
}

std::string TerminalScreen::TextAt(int row, int column, int length) const {
  std::string out;
  // Length counts cells, not bytes. With 80 columns, column 78 and length 5 give min(80, 82), so
  // cells 78 to 80 are read. Cells left of column 1 still use up length.
  const int last = std::min(columns_, column + length - 1);
  for (int c = std::max(column, 1); c <= last; ++c) out += Cell(row, c).glyph_utf8;
  return out;
}

bool TerminalScreen::AllBlank() const {
  for (int r = 1; r <= rows_; ++r) {
    for (int c = 1; c <= columns_; ++c) {
      if (Cell(r, c).glyph_utf8 != " ") return false;
    }
  }
  return true;
}

CursorPosition TerminalScreen::Cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return CursorPosition{pos.col + 1, pos.row + 1};
}

// Asks the state layer for the current pen, not for the colour of a cell already drawn.
bool TerminalScreen::PenBackgroundIsDefault() const {
  VTermValue value{};
  vterm_state_get_penattr(state_, VTERM_ATTR_BACKGROUND, &value);
  return VTERM_COLOR_IS_DEFAULT_BG(&value.color);
}

std::string TerminalScreen::Dump() const {
  const CursorPosition cursor = Cursor();
  std::string out = "screen " + std::to_string(columns_) + "x" + std::to_string(rows_) +
                    ", cursor at column " + std::to_string(cursor.column) + " row " +
                    std::to_string(cursor.row) + ":\n";
  for (int r = 1; r <= rows_; ++r) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d", r);
    out += number;
    out += " |" + RowText(r) + "|\n";
  }
  return out;
}

}  // namespace mirvak::testing
