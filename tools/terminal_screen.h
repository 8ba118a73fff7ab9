// libvterm as the terminal the tests look at: fed with the bytes a program
// writes, it shows the cells, the cursor, the pen and the bells a real
// terminal would, and collects what the terminal answers. Rows and columns
// are 1-based, as on the program's own screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace mirvak::testing {

// The colour of a cell that has no palette index.
inline constexpr int kDefaultColour = -1;
inline constexpr int kDirectColour = -2;  // given as RGB

// One cell as the terminal shows it.
struct CellView {
  // Every code point of the cell, UTF-8; " " for an erased cell.
  std::string glyph_utf8 = " ";
  // The first code point; 0 for a cell never written since the last erase.
  char32_t character = 0;
  int width = 1;
  // ANSI palette indexes, or one of the colours above. `bold` is the attribute
  // as sent: an SGR 1;37 cell reads as 7 with bold set, unless bold is bright.
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
};

struct CursorPosition {
  int column = 1;
  int row = 1;
};

// Whether bold lifts colours 0 to 7 to 8 to 15, as on terminals with 8
// colours, or leaves the colour as sent.
enum class BoldColours { kAsSent, kBright };

class TerminalScreen {
 public:
  // UTF-8 input.
  TerminalScreen(int columns, int rows, BoldColours bold = BoldColours::kAsSent);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  void Feed(std::string_view bytes);

  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Outside the screen: an erased cell in the default colours.
  CellView Cell(int row, int column) const;
  // The glyphs of one row, every cell included (erased cells as spaces).
  std::string RowText(int row) const;
  // The glyphs of `length` cells starting at (row, column), clipped to the row.
  std::string TextAt(int row, int column, int length) const;
  // Every cell shows a space (erased or written), whatever its colours.
  bool AllBlank() const;
  CursorPosition Cursor() const;
  // The background that erasing would fill with now is the default one.
  bool PenBackgroundIsDefault() const;
  // The bells rung since the start.
  int bells() const { return bells_; }

  // Rows as text between bars, numbered, with the cursor position: for
  // failure messages.
  std::string Dump() const;

  // Bytes the terminal sends back to the program (answers to queries).
  std::string TakeReplies();

 private:
  static void CollectReply(const char* bytes, std::size_t length, void* self);
  static int OnBell(void* self);

  int columns_;
  int rows_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  int bells_ = 0;
  std::string replies_;
};

}  // namespace mirvak::testing
