// Ending the run. Every way out of the program passes here, so that whatever
// the console still holds reaches the screen and the terminal gets back the
// modes it had when the program started.
//
// Signals: a processor fault (invalid memory access, division by zero, ...)
// ends the run with the standard failure report carrying the fault code, then
// the exit steps, and the failure number as the exit status. An interrupt
// (Ctrl-C and the termination signals) restores the terminal and then lets
// the signal's default action end the process, so its exit status is the
// platform's. The handlers use async-signal-safe calls only.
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

// Runs the exit steps and ends the process with `exit_code` (negative codes
// leave as the code mod 256); with a failure still pending, its failure
// report and its number instead.
[[noreturn]] void EndRun(int exit_code);

// The status of a run whose keys came from no terminal and held no message:
// nothing was sent, and a script must not take that for a success. None of
// the failure numbers is 1.
inline constexpr int kNothingSentStatus = 1;

// The status of a run that sends nothing because its keys held no message:
// 0 at the keyboard, where an empty field is the sysop's way out; from a
// script kNothingSentStatus, with a line on standard error that says so.
int NothingSentStatus(bool keys_from_terminal);

// Before a failure report: the screen shows what the console drew.
void PresentConsole();

// Async-signal-safe: restores the console as far as that can be done from a
// signal handler. Used before the process dies of a signal or a fault.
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
