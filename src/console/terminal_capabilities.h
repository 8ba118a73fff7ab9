// What the console needs to know about the terminal it draws on: the control
// sequences it understands, from its terminfo entry as libtinfo reads it, with
// ECMA-48 sequences where TERM is unset, unknown or unsafe, or the entry lacks
// a sequence.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mirvak {

struct TerminalCapabilities {
  std::string clear_screen;      // clears and homes the cursor
  std::string reset_attributes;  // sgr0: default colours, no bold, no blink
  std::string bold;
  std::string blink;
  std::string bell;
  std::string scroll_forward;  // at the bottom row: scroll up one line (ind)
  int colours = 0;             // 0 when the terminal has none
  // bce: erasing and scrolling fill with the current background. Without it
  // the renderer erases only with the default background, which gives the
  // same picture whether or not the terminal really fills.
  bool background_colour_erase = false;
  // Writing the bottom-right cell does not scroll: the terminal has no
  // automatic margins, or it defers the wrap to the next character (xenl).
  bool last_cell_safe = true;
  // The terminfo cup string, padding stripped: the entry's own, or the
  // ECMA-48 one. Empty for terminals like "dumb", without cursor addressing:
  // their output is a plain stream, with no ECMA-48 stand-ins.
  std::string cursor_address;
  // The sequence that sets ANSI colour i as the foreground (0..15) or the
  // background (0..7), padding stripped: the entry's setaf and setab, or the
  // ECMA-48 one where the entry has none or it does not expand. Empty without
  // colours, and foregrounds 8..15 unless the terminal has 16 colours or
  // more: 8-colour entries give nonsense there ("\E[310m"), so bright
  // colours are drawn as bold on the dark ones.
  std::array<std::string, 16> foreground;
  std::array<std::string, 8> background;
  friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

// The ECMA-48 sequences every modern terminal understands: 8 colours, bright
// foregrounds through bold, and no background colour erase assumed.
TerminalCapabilities Ecma48Capabilities();

// TERM comes from outside the program: only a plain file name may be looked
// up, never one that leads elsewhere ("../x", "x/y", "..") or is too long to
// be a file name.
bool IsTerminalNameSafe(std::string_view term);

// The capabilities of terminal `term` (null or empty: TERM unset) on `fd`,
// from its terminfo entry as libtinfo finds it. Ecma48Capabilities for an
// unsafe name and wherever libtinfo refuses the terminal: no entry, no
// database, a generic or a printing terminal. May be called any number of
// times: nothing of libtinfo's stays loaded.
TerminalCapabilities LoadTerminalCapabilities(const char* term, int fd);

// The sequence that moves the cursor to 1-based `column`, `row`, from
// caps.cursor_address (the ECMA-48 form where that does not expand); empty
// without cursor addressing.
std::string FormatCursorAddress(const TerminalCapabilities& caps, int column, int row);

}  // namespace mirvak
