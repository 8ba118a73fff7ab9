// The run's one error convention: the failure register.
//
// An operation that fails stores its failure number in the register (0 is
// none), replacing any number held, and returns; its caller then checks
// (CheckFailure: the standard report and the end of the run) or takes the
// number (TakeFailure, which clears it: the opens whose failure has a screen
// of its own, a switch whose refusal the walk reports node by node). While a
// number is pending, console writes do nothing; file operations still run.
//
// Failures are dropped only where nothing is left to report them to: the
// restores as the run ends (the last frame, the terminal's modes, the switch
// back from the data folder's owner) and the signal handlers. A question
// with an answer either way (IsTerminal, TerminalSize) fails nothing.
//
// A failure carries a text that names what was tried and what the system
// said ("reading C:\RG\DATA\MULTNODE.DAT (/srv/rg/DATA/MULTNODE.DAT): Input/output
// error"). A run that ends on one writes it as a plain line on standard
// error, after the screen and the report, when standard error is no terminal:
// a script or cron job has nothing else to go by (ExplainAtEnd).
//
// The standard failure report is one line on standard error,
//   "Runtime error " N " at " XXXXXXXX [" (Exception " YYYYYYYY ")"] " TID=1." CR LF
// where XXXXXXXX is the place the failure was detected, as an offset inside
// the executable (`addr2line -i -e mirvak 0xXXXXXXXX` names the source line).
// Formatting and writing it is async-signal-safe: the fault handler uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirvak {

// Failure numbers the run-time library raises itself.
inline constexpr int kFailureShortRead = 100;
inline constexpr int kFailureShortWrite = 101;
// And for processor faults (exit_steps.h).
inline constexpr int kFailureDivisionByZero = 200;
inline constexpr int kFailureInvalidMemoryAccess = 216;
inline constexpr int kFailureOtherFault = 217;

struct Failure {
  int number = 0;    // 0 is none
  std::string what;  // what was tried, and why it failed; may be empty
};

bool IsFailurePending();
// Stores the failure as the pending one, replacing any held.
void SetFailure(int number, std::string what);
void SetFailure(Failure failure);
// Stores the failure of a system call that left `error`: its number
// (FailureFromErrno) and `what` + ": " + the system's text for it.
void SetSystemFailure(int error, std::string_view what);
// Reads the pending number and clears the failure.
int TakeFailure();
// Reads the pending failure and clears it.
Failure TakePendingFailure();

// The text the run ends with on standard error (see above), for the paths
// whose failure has a screen of its own; a failure report keeps it after
// its own text.
void ExplainAtEnd(std::string what);
// Writes "mirvak: " what LF to standard error when there is a text and
// standard error is no terminal; the run's last output (EndRun).
void WriteExplanation();

// What the run ends with after its screen, at a terminal too (EndRun, before
// the explanation): `text` on standard output (a dry run's account), and
// "mirvak: " `line` LF on standard error for each notice (a node named on
// the command line that is not active). WriteEndOfRunText returns the
// failure of the standard output's write (number 0 when there is none).
void PrintAtEnd(std::string text);
void NoticeAtEnd(std::string line);
Failure WriteEndOfRunText();

// The system's text for `error` ("No such file or directory").
std::string SystemErrorText(int error);
// Shows `text` (read from the BBS's files, or a host path) safely in a
// line for people: bytes that are no printable ASCII and no printable UTF-8
// character become \xNN, so that no control or escape sequence gets through.
std::string Printable(std::string_view text);

// The failure number for a failed system call's errno: the classic PC error
// codes (2 file not found, 3 path not found, 5 access denied, ...), with codes
// above 88 reported negated. Never 0.
int FailureFromErrno(int error);

inline constexpr std::size_t kFailureReportMax = 64;

// The offset of `address` from the start of the executable's image.
std::uint32_t PlaceInProgram(std::uintptr_t address);

// Formats the report into `out` (at least kFailureReportMax bytes) and returns
// its length. `exception` is null unless the failure is a processor fault.
std::size_t FormatFailureReport(char* out, int number, std::uint32_t place,
                                const std::uint32_t* exception);

// Formats the report and writes it to standard error.
void WriteFailureReport(int number, std::uint32_t place, const std::uint32_t* exception);

// Writes the standard failure report of the pending failure, naming the
// place it is called from, and ends the run with its number. Never inlined,
// and never returning, so that the compiler makes every call to it a call
// (not a jump), and the place is the caller's own. `check_line` is the line
// of the check that calls it, which the report does not use: it makes the
// calls of two checks differ, so that the optimiser cannot merge them into
// one call, whose place would be one of the two checks for both.
[[noreturn, gnu::noinline]] void ReportPendingFailure(unsigned check_line = 0);

// The automatic check: when a number is pending, the standard failure report
// and the end of the run. Always inlined into its caller, so that the place
// the report names is inside the caller, at the line of the check, in every
// build (`addr2line -i` names it as the line CheckFailure was inlined at).
[[gnu::always_inline]] inline void CheckFailure(unsigned line = __builtin_LINE()) {
  if (IsFailurePending()) [[unlikely]] {
    ReportPendingFailure(line);
  }
}

}  // namespace mirvak
