// Ending the run. Every way out passes here, a signal's too, so that the last
// frame reaches the screen and the terminal gets back the modes it had. A
// processor fault ends with the failure report carrying the fault code and
// the failure number as the status; Ctrl-C and the termination signals
// restore the terminal, then the signal's default action ends the process
// with the platform's status. The handlers use async-signal-safe calls only.
#pragma once

#include <cstdint>

namespace mirvak {

struct ExitSteps {
  // Hands what the console holds to the screen before a failure report.
  void (*present_console)() = nullptr;
  // Hands pending console output to the screen and restores the terminal.
  void (*close_console)() = nullptr;
  // The same restore, using async-signal-safe calls only (for signal handlers).
  void (*restore_console_from_signal)() = nullptr;
};

// Installed once at start-up by the console.
void InstallExitSteps(const ExitSteps& steps);

// Runs the exit steps and ends the process with `exit_code` (mod 256); with
// a failure still pending, its report and its number instead.
[[noreturn]] void EndRun(int exit_code);

// A run that sent nothing, which a script must not take for a success (its
// keys held no message; no node named on the command line is active). No
// failure number is 1.
inline constexpr int kNothingSentStatus = 1;

// The status of a run whose keys held no message: 0 at the keyboard, where
// an empty field is the sysop's way out; from a script kNothingSentStatus,
// with a line on standard error that says so.
int NothingSentStatus(bool keys_from_terminal);

// Before a failure report: the screen shows what the console drew.
void PresentConsole();

// Restores the console as far as a signal handler can (async-signal-safe),
// before the process dies of a signal or a fault.
void RestoreConsoleFromSignal();

struct FaultReport {
  int number;
  std::uint32_t exception;
};

// The failure number and exception code reported for a fault signal.
FaultReport FaultReportFor(int signal_number, int signal_code);

void InstallSignalHandlers();

// The process exit status for a failure number.
constexpr int ExitStatusFor(int code) {
  return code & 0xFF;
}

}  // namespace mirvak
