// The terminal's line discipline: raw mode for the run, and the modes found at
// start-up put back on every way out. Every call goes through the system-call
// table.
#pragma once

#include <optional>

namespace mirvak {

// Whether `fd` is a terminal: whether its modes can be read. A terminal whose
// modes cannot be read is treated as no terminal, as isatty() treats it.
bool IsTerminal(int fd);

// Saves the modes of the terminal on `fd` and switches it to raw mode; the
// exit steps then put the saved modes back. Returns whether the switch was
// made: `fd` being no terminal (ENOTTY) is no failure, any other failure is
// left pending, with the terminal back in the modes it was found in.
bool EnterRawMode(int fd);

// Puts back the modes EnterRawMode found, if it changed any. Waits for output
// already written to drain, keeps typed-ahead input. A failed restore is left
// as it is: the run is ending and nothing else can be done. Async-signal-safe.
void RestoreTerminalModes();

struct TerminalCells {
  int columns;
  int rows;
};

// The terminal's size in character cells; nothing when `fd` has none or it
// cannot be queried.
std::optional<TerminalCells> TerminalSize(int fd);

}  // namespace mirvak
