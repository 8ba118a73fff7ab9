// Reading what strace and valgrind leave in their output files.
#pragma once

#include <map>
#include <string>

namespace mirvak::bench {

// System calls of a run traced with `strace -f -C -y`: the summary's total
// and, for the calls whose arguments name a path containing `marker` (an
// open of it or, through -y, a descriptor of it), the count by call name.
struct SyscallCounts {
  long total = 0;                     // from the summary table of -C
  std::map<std::string, long> named;  // call name to count
  long bytes_read = 0;                // returned by the read and pread64 calls among them
  long NamedTotal() const;
};
SyscallCounts CountSyscalls(const std::string& trace, const std::string& marker);

// "openat 255, write 255, close 255"
std::string Breakdown(const SyscallCounts& counts);

// The instruction count callgrind reports in its log ("Collected : N"); -1
// when the log has none.
long CallgrindInstructions(const std::string& log);

std::string ReadWholeFile(const std::string& path);

}  // namespace mirvak::bench
