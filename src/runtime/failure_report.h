// The standard failure report: one line on the standard error handle,
//   "Runtime error " N " at " XXXXXXXX [" (Exception " YYYYYYYY ")"] " TID=1." CR LF
// XXXXXXXX is the place where the failure was detected, as an offset inside the
// executable (so `addr2line -e mirvak 0xXXXXXXXX` names the source line).
// Everything here is async-signal-safe: the fault handlers use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirvak {

inline constexpr std::size_t kFailureReportMax = 64;

// The offset of `address` from the start of the executable's image.
std::uint32_t PlaceInProgram(std::uintptr_t address);

// Formats the report into `out` (at least kFailureReportMax bytes) and returns
// its length. `exception` is null unless the failure is a processor fault.
std::size_t FormatFailureReport(char* out, int number, std::uint32_t place,
                                const std::uint32_t* exception);

// Formats the report and writes it to file descriptor 2.
void WriteFailureReport(int number, std::uint32_t place, const std::uint32_t* exception);

}  // namespace mirvak
