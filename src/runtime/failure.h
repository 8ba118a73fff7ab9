// The run's one error convention: the failure register.
//
// An operation that fails stores its failure number in the register (0 is
// none), replacing any number held, and returns; its caller then checks
// (CheckFailure: the standard report and the end of the run) or takes the
// number (TakeFailure, which clears it: the opens whose failure has a screen
// of its own, a switch whose refusal the walk reports node by node). While a
// number is pending, text-file operations and console writes do nothing;
// record-file operations still run.
//
// Failures are dropped only where nothing is left to report them to: the
// restores as the run ends (the last frame, the terminal's modes, the switch
// back from the data folder's owner) and the signal handlers. A question
// with an answer either way (IsTerminal, TerminalSize) fails nothing.
#pragma once

namespace mirvak {

// Failure numbers the run-time library raises itself.
inline constexpr int kFailureShortRead = 100;
inline constexpr int kFailureShortWrite = 101;
inline constexpr int kFailureFileNotNamed = 102;
inline constexpr int kFailureFileNotOpen = 103;
inline constexpr int kFailureNotOpenForInput = 104;

bool IsFailurePending();
// Stores `number` as the pending failure, replacing any number held.
void SetFailure(int number);
// Reads the pending number and clears it.
int TakeFailure();

// Whether a file (named by `named`, open when `fd` >= 0) can be used; when
// not, leaves 102 (never named) or 103 (not open) pending.
bool FileUsable(bool named, int fd);

// The failure number for a failed system call's errno: the classic PC error
// codes (2 file not found, 3 path not found, 5 access denied, ...), with codes
// above 88 reported negated. Never 0.
int FailureFromErrno(int error);

// The automatic check: when a number is pending, writes the standard failure
// report naming the caller's place and ends the run with that number. Never
// inlined, so that the place is the line it is called from.
[[gnu::noinline]] void CheckFailure();

}  // namespace mirvak
