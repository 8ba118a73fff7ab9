// Keeps a real terminal identical to the screen model. After each console
// operation the renderer compares every cell of the model with what it knows
// the terminal shows and emits only the difference: scrolls, changed cells,
// the cursor, attribute sequences only when the attribute changes, and the
// bell. All the bytes of one operation are handed to the terminal in one
// write.
//
// The terminal is taken to be in raw mode (no OPOST): LF moves down and keeps
// the column. Cells the model has not drawn are never written. The terminal
// must have cursor addressing; the console writes a plain transcript to
// anything else.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen_model.h"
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

struct Renderer {
  TerminalCapabilities caps;
  bool utf8 = true;   // glyphs as UTF-8; otherwise ASCII approximations
  ScreenModel shown;  // what the terminal shows, as far as known
  bool cursor_known = false;
  bool pen_known = false;   // the terminal's SGR state is known
  std::uint8_t pen = 0x07;  // the attribute the terminal's SGR state draws
  std::string out;          // bytes waiting for the next flush
};

void InitRenderer(Renderer& renderer, TerminalCapabilities caps, bool utf8, int width, int height);

// Appends to renderer.out the bytes that make the terminal show `model`, and
// takes the model's pending events (scrolls, bells, clear).
void RenderModel(Renderer& renderer, ScreenModel& model);

// The bytes that put the terminal's attributes back to its defaults.
std::string ResetSequence(const Renderer& renderer);

}  // namespace mirvak
