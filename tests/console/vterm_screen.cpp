/*
 * Feeds a program's bytes to libvterm and reads back the cells, cursor and pen they lead to.
 * Queries go to the emulator's live state, so they reflect the bytes fed so far; only the bell
 * count is held in the object, raised by a callback while libvterm parses input. Callers count
 * rows and columns from 1 and libvterm from 0, so each access converts.
 */
#include "console/vterm_screen.h"

#include "console/cp437.h"

#ifdef MIRVAK_HAVE_VTERM

#include <vterm.h>

namespace mirvak {
namespace {

int ColourIndex(const VTermColor& colour, bool background) {
  // The default test comes first: libvterm marks a default colour with a flag beside its indexed
  // or RGB type, so the type alone would not show it.
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    return -1;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

}  // namespace

VtermScreen::VtermScreen(int width, int height, bool bold_is_bright)
    : vterm_(vterm_new(height, width)) {
  vterm_set_utf8(vterm_, 1);
  VTermScreen* screen = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer and not a copy, so the table must outlive every screen; `this` as
  // the user pointer tells the screens apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.bell = &VtermScreen::OnBell;
    return c;
  }();
  vterm_screen_set_callbacks(screen, &callbacks, this);
  // Without the reset, blank cells report an RGB black instead of the default.
  vterm_screen_reset(screen, 1);
  vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), bold_is_bright ? 1 : 0);
}

VtermScreen::~VtermScreen() {
  vterm_free(vterm_);
}

int VtermScreen::OnBell(void* user) {
  ++static_cast<VtermScreen*>(user)->bells_;
  return 1;
}

void VtermScreen::Feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

VtermCell VtermScreen::CellAt(int column, int row) const {
  VTermScreenCell raw{};
  vterm_screen_get_cell(vterm_obtain_screen(vterm_), VTermPos{row - 1, column - 1}, &raw);
  VtermCell cell;
  cell.character = raw.chars[0];
  cell.width = raw.width;
  cell.foreground = ColourIndex(raw.fg, false);
  cell.background = ColourIndex(raw.bg, true);
  cell.bold = raw.attrs.bold != 0;
  cell.blink = raw.attrs.blink != 0;
  return cell;
}

int VtermScreen::CursorColumn() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.col + 1;
}

int VtermScreen::CursorRow() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return position.row + 1;
}

bool VtermScreen::PenBackgroundIsDefault() const {
  VTermValue value{};
  vterm_state_get_penattr(vterm_obtain_state(vterm_), VTERM_ATTR_BACKGROUND, &value);
  return VTERM_COLOR_IS_DEFAULT_BG(&value.color);
}

char32_t GlyphOf(std::uint8_t code, bool utf8) {
  if (!utf8) return static_cast<unsigned char>(Cp437ToAscii(code));
  const std::string_view text = Cp437ToUtf8(code);
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte's range gives the sequence length and its payload bits; each later byte adds
  // six. For 0xE1, shown as ß (C3 9F): C3 & 1F is 3, then 3 << 6 | 1F gives U+00DF.
  char32_t scalar = lead < 0x80   ? lead
                    : lead < 0xE0 ? lead & 0x1F
                    : lead < 0xF0 ? lead & 0x0F
                                  : lead & 0x07;
  for (std::size_t i = 1; i < text.size(); ++i) {
    scalar = (scalar << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return scalar;
}

}  // namespace mirvak

#endif
