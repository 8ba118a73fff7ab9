// Signal handling for the whole process.
//
// Processor faults (invalid memory access, division by zero, ...) end the run
// with the standard failure report carrying the fault code, then the exit
// steps, and the failure number as the exit status. Interrupts (Ctrl-C and the
// termination signals) restore the terminal and then let the signal's default
// action end the process, so its exit status is the platform's. Handlers use
// async-signal-safe calls only.
#pragma once

#include <cstdint>

namespace mirvak {

inline constexpr int kFailureDivisionByZero = 200;
inline constexpr int kFailureInvalidMemoryAccess = 216;
inline constexpr int kFailureOtherFault = 217;

struct FaultReport {
  int number;
  std::uint32_t exception;
};

// The failure number and exception code reported for a fault signal.
FaultReport FaultReportFor(int signal_number, int signal_code);

void InstallSignalHandlers();

}  // namespace mirvak
