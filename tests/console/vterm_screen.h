// libvterm as the terminal of the renderer's tests: takes the bytes a program
// writes and shows the cells, the cursor and the pen a real terminal would.
#pragma once

#ifdef MIRVAK_HAVE_VTERM

#include <cstdint>
#include <string_view>

struct VTerm;

namespace mirvak {

struct VtermCell {
  char32_t character = 0;  // 0 for an erased cell
  int width = 1;
  int foreground = -1;  // ANSI index; -1 the default colour, -2 a direct colour
  int background = -1;
  bool bold = false;
  bool blink = false;
};

class VtermScreen {
 public:
  // UTF-8 input; with `bold_is_bright`, bold lifts colours 0..7 to 8..15 as
  // on terminals with 8 colours.
  VtermScreen(int width, int height, bool bold_is_bright = true);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);
  // 1-based.
  VtermCell CellAt(int column, int row) const;
  int CursorColumn() const;
  int CursorRow() const;
  // The background that erasing would fill with now.
  bool PenBackgroundIsDefault() const;
  int bells() const { return bells_; }

 private:
  static int OnBell(void* user);
  VTerm* vterm_;
  int bells_ = 0;
};

// The character libvterm shows for code page 437 `code`: its glyph's Unicode
// scalar, or the ASCII look-alike without UTF-8.
char32_t GlyphOf(std::uint8_t code, bool utf8);

}  // namespace mirvak

#endif
