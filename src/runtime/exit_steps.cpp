#include "runtime/exit_steps.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <utility>

#include "host/system_calls.h"
#include "runtime/failure.h"

namespace mirvak {
namespace {

// Process-wide: every way out (EndRun, the failure check, the signal
// handlers) reaches the console through them.
ExitSteps installed_steps;

// Exception codes as the PC console's run-time reported them.
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kInPageError = 0xC0000006;
constexpr std::uint32_t kIllegalInstruction = 0xC000001C;
constexpr std::uint32_t kFloatInvalidOperation = 0xC0000090;
constexpr std::uint32_t kIntegerDivideByZero = 0xC000009B;
constexpr std::uint32_t kIntegerOverflow = 0xC000009C;
constexpr std::uint32_t kGeneralFault = 0xC0000000;

constexpr int kFaultSignals[] = {SIGSEGV, SIGFPE, SIGBUS, SIGILL, SIGTRAP, SIGSYS};
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A fault from a stack overflow needs a stack of its own to report on.
alignas(16) char fault_stack[64 * 1024];

std::uintptr_t FaultingInstruction(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

void OnFault(int signal_number, siginfo_t* info, void* context) {
  const FaultReport report = FaultReportFor(signal_number, info->si_code);
  // The console first: the report then stands on a row of its own below the
  // screen, not over what the cursor stood on.
  RestoreConsoleFromSignal();
  WriteFailureReport(report.number, PlaceInProgram(FaultingInstruction(context)),
                     &report.exception);
  EndProcess(ExitStatusFor(report.number));
}

void OnInterrupt(int signal_number) {
  RestoreConsoleFromSignal();
  // SA_RESETHAND has put the default action back: raised again, the signal
  // waits until it is unblocked, and then ends the process as the platform
  // ends it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void InstallExitSteps(const ExitSteps& steps) {
  installed_steps = steps;
}

void EndRun(int exit_code) {
  if (IsFailurePending()) ReportPendingFailure();
  if (installed_steps.close_console != nullptr) installed_steps.close_console();
  // After the screen's last frame, so that output and errors sent to one
  // file read in order. A dry run's account that did not reach standard
  // output is no success.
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

FaultReport FaultReportFor(int signal_number, int signal_code) {
  switch (signal_number) {
    case SIGSEGV:
      return {kFailureInvalidMemoryAccess, kAccessViolation};
    case SIGFPE:
      if (signal_code == FPE_INTDIV) return {kFailureDivisionByZero, kIntegerDivideByZero};
      if (signal_code == FPE_INTOVF) return {kFailureOtherFault, kIntegerOverflow};
      return {kFailureOtherFault, kFloatInvalidOperation};
    case SIGBUS:
      return {kFailureOtherFault, kInPageError};
    case SIGILL:
      return {kFailureOtherFault, kIllegalInstruction};
    default:
      return {kFailureOtherFault, kGeneralFault | static_cast<std::uint32_t>(signal_number)};
  }
}

void InstallSignalHandlers() {
  stack_t stack{};
  stack.ss_sp = fault_stack;
  stack.ss_size = sizeof fault_stack;
  sigaltstack(&stack, nullptr);

  struct sigaction fault {};
  fault.sa_sigaction = OnFault;
  fault.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigfillset(&fault.sa_mask);
  for (int signal_number : kFaultSignals) sigaction(signal_number, &fault, nullptr);

  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  interrupt.sa_flags = SA_RESETHAND;
  sigfillset(&interrupt.sa_mask);
  for (int signal_number : kInterruptSignals) sigaction(signal_number, &interrupt, nullptr);

  // A closed pipe on the output is an I/O failure to report, not a silent death.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace mirvak
