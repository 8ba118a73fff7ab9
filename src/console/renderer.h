// Keeps a real terminal identical to the screen model. After each console
// operation the renderer compares the model with what it knows the terminal
// shows and emits only the difference: scrolls, changed cells, the cursor,
// attribute sequences only when the attribute changes, and the bell. All the
// bytes of one operation are handed to the terminal in one write.
//
// The terminal is taken to be in raw mode (no OPOST): LF moves down and keeps
// the column. Cells the model has not drawn are never written. The terminal
// must have cursor addressing; the console writes a plain transcript to
// anything else.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/output_bytes.h"
#include "console/screen_model.h"
#include "console/terminal_capabilities.h"

namespace mirvak {

// The terminal's drawing state that shows an attribute. -1 is the terminal's
// default colour. No member initialisers: the renderer's table of 256 pens
// then costs nothing before InitRenderer fills it.
struct Pen {
  bool bold;
  bool blink;
  // Small, so that two pens compare as one word.
  std::int8_t foreground;
  std::int8_t background;
  friend bool operator==(const Pen&, const Pen&) = default;
};

// What the terminal shows after sgr0.
inline constexpr Pen kPlainPen{false, false, -1, -1};

// The bytes that show one code page 437 character: its UTF-8 glyph or its
// ASCII look-alike, "?" where neither may reach the terminal. Length 0: not
// worked out yet.
struct Glyph {
  std::uint8_t length = 0;
  std::array<char, 4> bytes{};
};

inline constexpr int kForegroundSlots = 16;

struct Renderer {
  TerminalCapabilities caps;
  bool utf8 = true;  // glyphs as UTF-8; otherwise ASCII approximations
  // Worked out from caps and utf8, the glyphs when first drawn: every cell
  // drawn looks them up.
  std::array<Pen, 256> pens;      // by attribute
  std::array<Glyph, 256> glyphs;  // by character
  // The colour sequences, each asked of caps when first drawn: foreground i
  // in slot i, background i in slot kForegroundSlots + i; bit s of
  // `colours_known` tells that slot s is worked out.
  std::array<std::string, kForegroundSlots + 8> colours;
  std::uint32_t colours_known = 0;
  // The terminal's cursor addressing is the ECMA-48 one, which the renderer
  // formats itself.
  bool ecma_cursor_address = true;
  ScreenModel shown;  // what the terminal shows, as far as known
  bool cursor_known = false;
  // What the terminal shows was set aside (a new size, a new terminal): every
  // row of the model is compared, not only those it marked as changed.
  bool compare_every_row = true;
  bool pen_known = false;   // the terminal's SGR state is known
  std::uint8_t pen = 0x07;  // the attribute the terminal's SGR state draws
  OutputBytes out;          // bytes waiting for the next flush
  // The last cursor address formatted, and where it leads (column 0: none).
  std::string address;
  int address_column = 0;
  int address_row = 0;
};

void InitRenderer(Renderer& renderer, TerminalCapabilities caps, bool utf8, int width, int height);

// Appends to renderer.out the bytes that make the terminal show `model`, and
// takes the model's pending events (scrolls, bells, clear).
void RenderModel(Renderer& renderer, ScreenModel& model);

// The bytes that put the terminal's attributes back to its defaults.
std::string ResetSequence(const Renderer& renderer);

}  // namespace mirvak
