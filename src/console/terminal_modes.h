// The terminal's line discipline: raw mode for the run, and the modes found at
// start-up put back on every way out. Every call goes through the system-call
// table.
#pragma once

#include <optional>

namespace mirvak {

// What the console does with a terminal it switches to raw mode.
enum class TerminalUse {
  // Reads keys from it only: output processing stays on, so that whoever
  // else writes there (`mirvak | tee log`) still gets CR for LF.
  kKeys,
  // Draws on it: output processing goes off too, so that the bytes arrive
  // as sent (LF keeps the column).
  kDrawing,
};

// Saves the modes of the terminal on `fd` and switches it to raw mode for
// `use`; the exit steps then put the saved modes back. Keys arrive one by
// one, unechoed and untranslated, whatever the use: keys typed on a terminal
// drawn on must not echo over the screen. Up to two terminals may be switched
// (the keyboard's, then the one drawn on), the same one twice included.
// Returns whether the switch was made: `fd` being no terminal (ENOTTY) is no
// failure, any other failure is left pending, with every terminal back in the
// modes it was found in.
bool EnterRawMode(int fd, TerminalUse use);

// Puts back the modes EnterRawMode found, the last switched first, so that a
// terminal switched twice ends as it was found. Waits for output already
// written to drain, keeps typed-ahead input. A failed restore is left as it
// is: the run is ending and nothing else can be done. Async-signal-safe.
void RestoreTerminalModes();

struct TerminalCells {
  int columns;
  int rows;
};

// The terminal's size in character cells; nothing when `fd` has none or it
// cannot be queried.
std::optional<TerminalCells> TerminalSize(int fd);

}  // namespace mirvak
