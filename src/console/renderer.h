// Keeps a real terminal identical to the screen model. After each console
// operation the renderer compares the model with what it knows the terminal
// shows and emits only the difference: scrolls, changed cells, the cursor,
// attribute sequences only when the attribute changes, and the bell. All the
// bytes of one operation are handed to the terminal in one write.
//
// The terminal is taken to be in raw mode (no OPOST): LF moves down and keeps
// the column. Cells the model has not drawn are never written.
#pragma once

#include <cstdint>
#include <string>

#include "console/screen_model.h"
#include "console/terminal_capabilities.h"

namespace mirvak {

struct Renderer {
  TerminalCapabilities caps;
  bool utf8 = true;   // glyphs as UTF-8; otherwise ASCII approximations
  ScreenModel shown;  // what the terminal shows, as far as known
  bool cursor_known = false;
  // What the terminal shows was set aside (a new size, a new terminal): every
  // row of the model is compared, not only those it marked as changed.
  bool compare_every_row = true;
  // A cell of the model's cursor row was written again as it looks since the
  // cursor was last placed: the cursor may go across it by writing it.
  bool cursor_row_rewritten = false;
  bool pen_known = false;   // the terminal's SGR state is known
  std::uint8_t pen = 0x07;  // the attribute the terminal's SGR state draws
  std::string out;          // bytes waiting for the next flush
  // The last cursor address formatted, and where it leads (column 0: none).
  std::string address;
  int address_column = 0;
  int address_row = 0;
};

void InitRenderer(Renderer& renderer, const TerminalCapabilities& caps, bool utf8, int width,
                  int height);

// Appends to renderer.out the bytes that make the terminal show `model`, and
// takes the model's pending events (scrolls, bells, clear): RenderChanges,
// then RenderCursor.
void RenderModel(Renderer& renderer, ScreenModel& model);

// The cells and events alone; the terminal's cursor is left wherever drawing
// them took it.
void RenderChanges(Renderer& renderer, ScreenModel& model);
// Takes the terminal's cursor to the model's.
void RenderCursor(Renderer& renderer, const ScreenModel& model);
// The bytes RenderCursor would append now, taken neither into renderer.out
// nor into what the renderer knows of the terminal.
std::string CursorMoveBytes(Renderer& renderer, const ScreenModel& model);

// The bytes that put the terminal's attributes back to its defaults.
std::string ResetSequence(const Renderer& renderer);

}  // namespace mirvak
