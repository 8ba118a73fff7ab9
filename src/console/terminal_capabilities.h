// What the console needs to know about the terminal it draws on: the control
// sequences it understands, from its terminfo entry, with ECMA-48 sequences
// where TERM is unset or unknown or the entry lacks a sequence.
#pragma once

#include <string>

namespace mirvak {

struct TerminalCapabilities {
  // False for terminals like "dumb": output is a plain stream, and nothing
  // but the entry's own sequences is sent (no ECMA-48 stand-ins).
  bool cursor_addressing = true;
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
  // The entry's setaf and setab, padding stripped; empty where the ECMA-48
  // colours stand in. Expanded only for the colours drawn, which are few of
  // the 24: ask ForegroundSequence and BackgroundSequence.
  std::string set_foreground;
  std::string set_background;
  // The terminfo cup string (padding stripped) when cursor_address_from_terminfo;
  // otherwise the ECMA-48 form is used. Formatted by FormatCursorAddress.
  std::string cursor_address;
  bool cursor_address_from_terminfo = false;
  friend bool operator==(const TerminalCapabilities&, const TerminalCapabilities&) = default;
};

// The ECMA-48 sequences every modern terminal understands: 8 colours, bright
// foregrounds through bold, and no background colour erase assumed.
TerminalCapabilities Ecma48Capabilities();

// Reads the terminfo entry of `term` (null or empty: TERM unset) for the
// terminal on `fd`; falls back to Ecma48Capabilities for an unknown terminal
// and for each sequence the entry lacks or has malformed. Strips padding
// such as "$<5>". The entry is looked for where TERMINFO, HOME and
// TERMINFO_DIRS say, then in the system's directories (terminfo_search.h).
TerminalCapabilities LoadTerminalCapabilities(const char* term, int fd);

// The sequence that sets ANSI colour `index` (0..15) as the foreground: the
// entry's setaf for it, or the ECMA-48 one where the entry has none or it is
// malformed for `index` (the ECMA-48 set has no colours past 7). Empty without colours, and
// for 8..15 unless the terminal has 16 colours or more (8-colour entries give nonsense there, such
// as "\E[310m").
std::string ForegroundSequence(const TerminalCapabilities& caps, int index);
// The same for the background, `index` 0..7.
std::string BackgroundSequence(const TerminalCapabilities& caps, int index);

// The sequence that moves the cursor to 1-based `column`, `row`; empty without
// cursor addressing.
std::string FormatCursorAddress(const TerminalCapabilities& caps, int column, int row);

}  // namespace mirvak
