// What the console needs to know about the terminal it draws on: the control
// sequences it understands, from its terminfo entry, with ECMA-48 sequences
// where TERM is unset or unknown or the entry lacks a sequence.
#pragma once

#include <array>
#include <string>

namespace mirvak {

struct TerminalCapabilities {
  bool cursor_addressing = true;  // false for terminals like "dumb": output is a plain stream
  std::string clear_screen;       // clears and homes the cursor
  std::string reset_attributes;   // sgr0: default colours, no bold, no blink
  std::string bold;
  std::string blink;
  std::string bell;
  std::string scroll_forward;  // at the bottom row: scroll up one line (ind)
  int colours = 8;             // 0 when the terminal has none
  bool background_colour_erase = true;  // bce: erasing fills with the current background
  // Sequences for ANSI colour indexes 0..15 (8..15 only meaningful when colours >= 16).
  std::array<std::string, 16> foreground;
  std::array<std::string, 8> background;
  // Cursor addressing, formatted by FormatCursorAddress.
  std::string cursor_address;
  bool cursor_address_from_terminfo = false;
};

// The ECMA-48 sequences every modern terminal understands.
TerminalCapabilities Ecma48Capabilities();

// Reads the terminfo entry of `term` (null: unset) for the terminal on `fd`;
// falls back to Ecma48Capabilities for an unknown terminal and for each
// sequence the entry lacks. Strips padding such as "$<5>".
TerminalCapabilities LoadTerminalCapabilities(const char* term, int fd);

// The sequence that moves the cursor to 1-based `column`, `row`.
std::string FormatCursorAddress(const TerminalCapabilities& caps, int column, int row);

}  // namespace mirvak
