// The run's one error convention, the failure register (README, Layout). An
// operation that fails stores its failure number (0 is none), replacing any
// held, and returns; its caller checks it (CheckFailure: the failure report
// and the end of the run) or takes it (TakeFailure: an open whose failure has
// a screen or line of its own). While a number is pending, console writes do
// nothing; file operations still run.
//
// Failures are dropped only where nothing is left to report them to: the
// restores as the run ends and in the signal handlers, and a dry run's close
// of a file it only opened to look. A question with an answer either way
// (IsTerminal, TerminalSize) fails nothing.
//
// Formatting and writing the failure report is async-signal-safe: the fault
// handler uses it.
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
// Stores FailureFromErrno(error), with `what` + ": " + the system's text.
void SetSystemFailure(int error, std::string_view what);
// Each reads the pending failure (or its number) and clears it.
int TakeFailure();
Failure TakePendingFailure();

// The line naming what failed and why ("reading C:\RG\DATA\MULTNODE.DAT
// (/srv/rg/DATA/MULTNODE.DAT): Input/output error") for a run that ends on
// a screen of its own; a failure report keeps it after its own text.
void ExplainAtEnd(std::string what);
// Writes "mirvak: " what LF as the run's last output, when there is a text
// and standard error is no terminal: a script has nothing else to go by.
void WriteExplanation();

// What the run ends with after its screen, at a terminal too, before the
// explanation: `text` on standard output (a dry run's account), and
// "mirvak: " `line` LF on standard error for each notice (a named node that
// is not active). WriteEndOfRunText returns the standard output's write
// failure (number 0 for none).
void PrintAtEnd(std::string text);
void NoticeAtEnd(std::string line);
Failure WriteEndOfRunText();

// The system's text for `error` ("No such file or directory").
std::string SystemErrorText(int error);
// `text` (from the BBS's files, or a host path) made safe for a message:
// bytes that are no printable ASCII or UTF-8 character become \xNN, so that
// no control or escape sequence gets through.
std::string Printable(std::string_view text);

// The classic PC error code for `error` (README, Exit status), codes above
// 88 negated. Never 0.
int FailureFromErrno(int error);

inline constexpr std::size_t kFailureReportMax = 64;

// The offset of `address` from the start of the executable's image.
std::uint32_t PlaceInProgram(std::uintptr_t address);

// Formats the report into `out` (kFailureReportMax bytes at least); its
// length. `exception` is null unless the failure is a processor fault.
std::size_t FormatFailureReport(char* out, int number, std::uint32_t place,
                                const std::uint32_t* exception);

// Formats the report and writes it to standard error.
void WriteFailureReport(int number, std::uint32_t place, const std::uint32_t* exception);

// Reports the pending failure, naming the place it is called from, and ends
// the run with its number. Never inlined and never returning, so that every
// call to it is a call (not a jump) and the place is the caller's own.
// `check_line`, unused, makes the calls of two checks differ, so that the
// optimiser cannot merge them into one call with one place for both.
[[noreturn, gnu::noinline]] void ReportPendingFailure(unsigned check_line = 0);

// When a number is pending, the failure report and the end of the run.
// Always inlined, so that the place the report names is the line of the
// check in every build (`addr2line -i` names the line it was inlined at).
[[gnu::always_inline]] inline void CheckFailure(unsigned line = __builtin_LINE()) {
  if (IsFailurePending()) [[unlikely]] {
    ReportPendingFailure(line);
  }
}

}  // namespace mirvak
