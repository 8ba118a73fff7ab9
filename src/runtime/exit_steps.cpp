#include "runtime/exit_steps.h"

#include <utility>

#include "runtime/failure.h"
#include "host/system_calls.h"

namespace mirvak {
namespace {

// Process-wide: every road out (EndRun, the failure check, the signal
// handlers) reaches the console through them.
ExitSteps installed_steps;

}  // namespace

void InstallExitSteps(const ExitSteps& steps) {
  installed_steps = steps;
}

void EndRun(int exit_code) {
  // A failure still pending is never dropped: it is reported, and the run
  // ends with its number.
  if (IsFailurePending()) ReportPendingFailure();
  if (installed_steps.close_console != nullptr) installed_steps.close_console();
  // After the screen's last frame, so that output and errors sent to one
  // file read in order.
  // A dry run's account that did not reach standard output is no success.
  if (Failure unwritten = WriteEndOfRunText(); unwritten.number != 0 && exit_code == 0) {
    exit_code = unwritten.number;
    ExplainAtEnd(std::move(unwritten.what));
  }
  WriteExplanation();
  EndProcess(ExitStatusFor(exit_code));
}

int NothingSentStatus(bool keys_from_terminal) {
  if (keys_from_terminal) return 0;
  ExplainAtEnd("nothing sent: the input held no message");
  return kNothingSentStatus;
}

void PresentConsole() {
  if (installed_steps.present_console != nullptr) installed_steps.present_console();
}

void RestoreConsoleFromSignal() {
  if (installed_steps.restore_console_from_signal != nullptr) {
    installed_steps.restore_console_from_signal();
  }
}

}  // namespace mirvak
