/*
 * Feeds program output to a libvterm emulator and reads the resulting screen back as plain values.
 * Feed drives the parser, and the answers it generates pile up in replies_ until TakeReplies
 * collects them. Cell alone reads libvterm's cells, turning 1-based positions into its 0-based
 * ones; RowText, TextAt, AllBlank and Dump build on it.
 */
#include "e2e/terminal_screen.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>

namespace mirvak::e2e {

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC takes this branch: 0x20AC >> 12 is 2, giving E2, then the middle six bits give 82 and
    // the low six AC.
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

TerminalScreen::TerminalScreen(int columns, int rows) : columns_(columns), rows_(rows) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  // libvterm keeps this pointer for later calls, so the object must stay at its address; the
  // deleted copies ensure that.
  vterm_output_set_callback(vt_, &TerminalScreen::CollectReply, this);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  // Without the reset, blank cells report an RGB black foreground instead of
  // the default one.
  vterm_screen_reset(screen_, 1);
}

TerminalScreen::~TerminalScreen() {
  // The state and screen belong to vt_ and go with it, so they are not freed separately.
  vterm_free(vt_);
}

void TerminalScreen::CollectReply(const char* bytes, std::size_t length, void* self) {
  static_cast<TerminalScreen*>(self)->replies_.append(bytes, length);
}

void TerminalScreen::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string TerminalScreen::TakeReplies() {
  std::string out;
  // The swap empties replies_, so each reply is handed out once.
  out.swap(replies_);
  return out;
}

CellView TerminalScreen::Cell(int row, int column) const {
  CellView view;
  // A position off the screen reads as an erased cell in default colours, and libvterm is not
  // asked about it.
  if (row < 1 || row > rows_ || column < 1 || column > columns_) return view;
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  if (cell.chars[0] != 0) {
    view.erased = false;
    view.glyph_utf8.clear();
    // A cell may hold a base character plus combining marks; zero ends the list unless the array
    // is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
      view.glyph_utf8 += EncodeUtf8(static_cast<char32_t>(cell.chars[i]));
    }
  }
  view.fg_default = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
  if (!view.fg_default) {
    // -2 marks a direct RGB colour, distinct from the -1 that goes with the default flag.
    view.fg_index = VTERM_COLOR_IS_INDEXED(&cell.fg) ? cell.fg.indexed.idx : -2;
  }
  view.bg_default = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
  if (!view.bg_default) {
    view.bg_index = VTERM_COLOR_IS_INDEXED(&cell.bg) ? cell.bg.indexed.idx : -2;
  }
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
  // With 80 columns, column 78 and length 10 give min(80, 87) = 80, so three cells are read.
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

}  // namespace mirvak::e2e
