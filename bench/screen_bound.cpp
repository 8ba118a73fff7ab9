#include "screen_bound.h"

#include <vterm.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pty_run.h"

namespace mirvak::bench {
namespace {

constexpr int kClearBytes = 7;     // ESC [ H ESC [ 2 J
constexpr int kLineEndBytes = 2;   // CR LF
constexpr int kSgrFrameBytes = 3;  // ESC [ ... m

// What SGR sets: -1 is the terminal's default colour.
struct Look {
  int foreground = -1;
  int background = -1;
  bool bold = false;
  bool blink = false;
  friend bool operator==(const Look&, const Look&) = default;
};

int ColourIndex(const VTermColor& colour, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    return -1;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : 7;
}

int Utf8Length(std::uint32_t scalar) {
  return scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
}

// Lengths of SGR parameters: 39 or 3x or 9x for a foreground, 49 or 4x or
// 10x for a background, 38;5;n and 48;5;n beyond the 16 colours.
int ForegroundParameter(int colour) {
  return colour < 16 ? 2 : 10;
}
int BackgroundParameter(int colour) {
  if (colour < 8) return 2;
  return colour < 16 ? 3 : 10;
}

int SgrBytes(const std::vector<int>& parameters) {
  int bytes = kSgrFrameBytes;
  for (const int length : parameters) bytes += length;
  if (!parameters.empty()) bytes += static_cast<int>(parameters.size()) - 1;
  return bytes;
}

// The shorter of changing only what differs and resetting first ("ESC [ m"
// alone, or an empty first parameter before the ones the new look needs).
int ShortestChange(const Look& from, const Look& to) {
  std::vector<int> changes;
  if (from.foreground != to.foreground) changes.push_back(ForegroundParameter(to.foreground));
  if (from.background != to.background) changes.push_back(BackgroundParameter(to.background));
  if (from.bold != to.bold) changes.push_back(to.bold ? 1 : 2);
  if (from.blink != to.blink) changes.push_back(to.blink ? 1 : 2);

  std::vector<int> after_reset;
  if (to.foreground >= 0) after_reset.push_back(ForegroundParameter(to.foreground));
  if (to.background >= 0) after_reset.push_back(BackgroundParameter(to.background));
  if (to.bold) after_reset.push_back(1);
  if (to.blink) after_reset.push_back(1);
  const int reset = after_reset.empty() ? kSgrFrameBytes : SgrBytes(after_reset) + 1;
  return std::min(SgrBytes(changes), reset);
}

}  // namespace

ScreenBound BoundOfFinalScreen(const std::string& output) {
  VTerm* vt = vterm_new(kRows, kColumns);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, output.data(), output.size());

  ScreenBound bound;
  bound.bytes = kClearBytes;
  Look pen;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      Look look;
      look.foreground = ColourIndex(cell.fg, false);
      look.background = ColourIndex(cell.bg, true);
      look.bold = cell.attrs.bold != 0;
      look.blink = cell.attrs.blink != 0;
      const std::uint32_t glyph = cell.chars[0];
      const bool blank = (glyph == 0 || glyph == ' ') && look.background < 0;
      if (blank) continue;
      ++bound.non_blank_cells;
      bound.rows = row + 1;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        bound.bytes += Utf8Length(cell.chars[i]);
      }
      if (glyph == 0) bound.bytes += 1;  // a coloured blank is a space
      if (look != pen) {
        bound.bytes += ShortestChange(pen, look);
        ++bound.colour_changes;
        pen = look;
      }
    }
  }
  if (bound.rows > 1) bound.bytes += kLineEndBytes * (bound.rows - 1);
  vterm_free(vt);
  return bound;
}

}  // namespace mirvak::bench
