// Keeps a real terminal identical to the screen model. At each frame the
// renderer compares every cell of the model with what it knows the terminal
// shows and emits only the difference: the clear or the scrolls since the
// last frame, changed cells, the cursor, attribute sequences only when the
// attribute changes, and the bells.
//
// The terminal is taken to be in raw mode (no OPOST): LF moves down and keeps
// the column. Cells the model has not drawn are never written. The terminal
// must have cursor addressing; the console writes a plain transcript to
// anything else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/locale_charset.h"
#include "console/screen_model.h"
#include "console/screen_output.h"
#include "console/terminal_capabilities.h"

namespace mirvak {

// The terminal's drawing state that shows an attribute: ANSI colour indexes,
// -1 for the terminal's default colour.
struct Pen {
  bool bold = false;
  bool blink = false;
  int foreground = -1;
  int background = -1;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// What the renderer knows of the terminal it draws on.
struct TerminalView {
  TerminalCapabilities caps;
  GlyphSet glyphs = GlyphSet::kUtf8;  // how the glyphs are sent
  ScreenModel shown;                  // what the terminal shows, as far as known
  bool cursor_known = false;
  bool pen_known = false;   // the terminal's SGR state is known
  std::uint8_t pen = 0x07;  // the attribute the terminal's SGR state draws
  std::string out;          // the bytes of the frame being drawn
};

class Renderer final : public ScreenOutput {
 public:
  // For a terminal of `width` x `height` whose cells, cursor and pen are unknown.
  Renderer(TerminalCapabilities caps, GlyphSet glyphs, int width, int height);

  void Clear(ScreenModel& screen, std::uint8_t attribute) override;
  void MoveCursor(ScreenModel& screen, int column, int row) override;
  void Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
             bool placeholder) override;
  // The same at every point: the bytes that make the terminal show `screen`.
  void Present(const ScreenModel& screen, FramePoint point, std::string& out) override;
  // The terminal's sgr0.
  std::string ResetSequence() const override;
  // The cursor addressed to column 1 of the row below the last row with
  // text, as at the end, then sgr0; reaches that row.
  int AppendCutShortEnd(const ScreenModel& screen, std::string& out) const override;

 private:
  TerminalView terminal_;
  // Since the last frame: the last clear, in clear_attribute_, then the
  // scrolls after it, each of which moved the whole screen up a row.
  bool cleared_ = false;
  std::uint8_t clear_attribute_ = 0x07;
  int scrolls_ = 0;
  int bells_ = 0;
};

}  // namespace mirvak
