// The terminal's line discipline: raw mode for the run, and the modes found at
// start-up put back on every way out.
#pragma once

namespace mirvak {

// Saves the modes of the terminal on `fd` and switches it to raw mode. Returns
// false, changing nothing, when `fd` is no terminal.
bool EnterRawMode(int fd);

// Puts back the modes EnterRawMode found, if it changed any. Waits for output
// already written to drain, keeps typed-ahead input. Async-signal-safe.
void RestoreTerminalModes();

// The terminal's size in character cells; false when `fd` has none.
bool TerminalSize(int fd, int& columns, int& rows);

}  // namespace mirvak
