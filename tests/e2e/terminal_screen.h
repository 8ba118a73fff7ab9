// The terminal the end-to-end tests look at: a libvterm screen fed with
// everything the program writes. Rows and columns are 1-based, as on the
// program's own screen.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace mirvak::e2e {

// One cell as the terminal shows it. Colours are ANSI palette indexes unless
// the matching *_default flag is set (then the index is -1). `bold` is the
// attribute as sent: an SGR 1;37 cell reads as index 7 with bold set.
struct CellView {
  std::string glyph_utf8 = " ";
  // Never written since the last erase (libvterm stores 0 there); its glyph
  // reads as " ".
  bool erased = true;
  bool fg_default = true;
  int fg_index = -1;
  bool bg_default = true;
  int bg_index = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

struct CursorPosition {
  int column = 1;
  int row = 1;
};

class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Feed(std::string_view bytes);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  CellView Cell(int row, int column) const;
  // The glyphs of one row, every cell included (erased cells as spaces).
  std::string RowText(int row) const;
  // The glyphs of `length` cells starting at (row, column), clipped to the row.
  std::string TextAt(int row, int column, int length) const;
  // Every cell shows a space (erased or written), whatever its colours.
  bool AllBlank() const;
  CursorPosition Cursor() const;

  // Rows as text between bars, numbered, with the cursor position: for
  // failure messages.
  std::string Dump() const;

  // Bytes the terminal sends back to the program (answers to queries).
  std::string TakeReplies();

 private:
  static void CollectReply(const char* bytes, std::size_t length, void* self);

  int columns_;
  int rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  std::string replies_;
};

std::string EncodeUtf8(char32_t code_point);

}  // namespace mirvak::e2e
