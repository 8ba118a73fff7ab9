// Ending the run. Every road out of the program passes here, so that whatever
// the console still holds reaches the screen and the terminal gets back the
// modes it had when the program started.
#pragma once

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

// The process exit status for a failure number.
constexpr int ExitStatusFor(int code) {
  return code & 0xFF;
}

}  // namespace mirvak
