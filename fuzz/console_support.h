// What the console targets check against, written here rather than taken
// from the program: the code page 437 glyphs, a PC text screen with the
// console's write rules, the pipe colour codes, a UTF-8 reader and a libvterm
// terminal read cell by cell. Built without the fuzzer's coverage
// instrumentation: the checks are not what the fuzzer should explore, and
// instrumented they took most of a run's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace mirvak::fuzz {

// The Unicode scalar of the glyph of code page 437 `code`, the glyphs of the
// control codes 1 to 31 and 127 included; 0 and 255 are blanks (U+0020 and
// U+00A0). Aborts at the first call if a few well-known code points are off.
char32_t Cp437Scalar(std::uint8_t code);

// Codes that show as a blank: 0, 32 and 255.
inline bool IsBlankCode(std::uint8_t code) {
  return code == 0 || code == ' ' || code == 255;
}

// The number the two characters (or fewer) after a "|" spell, by the rule of
// pipe_writer.h: leading blanks, an optional sign, then decimal digits or "$"
// and hexadecimal digits, nothing else; 0 when malformed; 32-bit wrap.
std::int32_t CodeNumber(std::string_view text);
// The attribute after colour `colour` is set on `attribute`: the background
// bits stay; colours over 15 are their value mod 16 with blink.
std::uint8_t WithColour(std::uint8_t attribute, std::uint8_t colour);

struct PcCell {
  std::uint8_t character = 0;
  std::uint8_t attribute = 0;
  bool drawn = false;
  bool placeholder = false;
};

// A W x H text screen with the PC console's write rules: 7 rings (no cell),
// 8 goes left within the row, 10 down keeping the column, 13 to column 1,
// anything else is a glyph, wrapping after column W; from the bottom row the
// screen scrolls up, the new row blank in the writing attribute. Rows that
// scroll off the top are kept, in order, in `gone`.
struct PcScreen {
  int width = 80;
  int height = 25;
  int column = 1;
  int row = 1;
  std::vector<PcCell> cells;
  std::vector<std::vector<PcCell>> gone;

  void Reset(int w, int h);
  void Clear(std::uint8_t attribute);
  void Move(int to_column, int to_row);  // off the screen: no move
  void Put(std::uint8_t character, std::uint8_t attribute, bool placeholder = false);
  PcCell& At(int at_column, int at_row) {
    return cells[static_cast<std::size_t>((at_row - 1) * width + at_column - 1)];
  }
};

// Writes `text` with its pipe colour codes to `screen` from `attribute`,
// which becomes the attribute after the last code: a "|" and the two
// characters after it are a code, and a "|" among them starts one too.
void PutPiped(PcScreen& screen, std::string_view text, std::uint8_t& attribute);

// The scalar of the UTF-8 character at `at` and its length; length 0 for a
// broken, overlong or surrogate one.
struct Utf8Character {
  char32_t scalar = 0;
  std::size_t length = 0;
};
Utf8Character ReadUtf8(std::string_view bytes, std::size_t at);

// libvterm as the terminal, read cell by cell without building strings.
struct VtermCell {
  char32_t character;  // 0 for a cell not written since the last erase
  int foreground;      // palette index; -1 the default
  int background;
  bool blink;
};
class Vterm {
 public:
  // UTF-8 input; bold lifts colours 0 to 7, as on terminals with 8 colours.
  Vterm(int columns, int rows);
  ~Vterm();
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;
  void Feed(std::string_view bytes);
  VtermCell At(int column, int row) const;
  int CursorColumn() const;
  int CursorRow() const;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermState* state_;
};

}  // namespace mirvak::fuzz
