// Draws the screen model on a terminal with cursor addressing. Each frame
// compares the model with what the terminal is known to show and sends only
// the changes: the clear or scrolls since the last frame, changed cells, the
// cursor, SGR sequences where the attribute changes, and the bells. Assumes
// raw mode (no OPOST), so LF moves down and keeps the column. Cells the
// program never drew are never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/locale_charset.h"
#include "console/screen_model.h"
#include "console/screen_output.h"
#include "console/terminal_capabilities.h"

namespace mirvak {

// What the renderer knows about the terminal's state.
struct TerminalView {
  TerminalCapabilities caps;
  GlyphSet glyphs = GlyphSet::kUtf8;  // how the glyphs are sent
  ScreenModel shown;                  // what the terminal shows, as far as known
  bool cursor_known = false;
  bool pen_known = false;   // the terminal's SGR state is known
  std::uint8_t pen = 0x07;  // the attribute that SGR state draws
  std::string out;          // the bytes of the frame being drawn
};

class Renderer final : public ScreenOutput {
 public:
  // For a screen model of `width` x `height`, whose size never changes; the
  // terminal's cells, cursor and pen unknown.
  Renderer(TerminalCapabilities caps, GlyphSet glyphs, int width, int height);

  void Clear(ScreenModel& screen, std::uint8_t attribute) override;
  void MoveCursor(ScreenModel& screen, int column, int row) override;
  void Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
             bool placeholder) override;
  // The bytes that make the terminal show `screen`; at the end and before a
  // failure report the cursor goes to the row below the drawn text instead.
  // The end's frame ends with the terminal's sgr0.
  std::string Present(const ScreenModel& screen, FramePoint point) override;
  // CAN, sgr0, then the cursor to column 1 of the row below the last row
  // with text, as at the end (of the bottom row when the text reaches it);
  // no move while nothing shows.
  std::string_view SignalEnding(const ScreenModel& screen) const override;

 private:
  TerminalView terminal_;
  std::string signal_ending_;  // every SignalEnding is the start of it
  // Model changes since the last frame: a clear (in clear_attribute_), then
  // the scrolls after it.
  bool cleared_ = false;
  std::uint8_t clear_attribute_ = 0x07;
  int scrolls_ = 0;
  int bells_ = 0;
};

}  // namespace mirvak
