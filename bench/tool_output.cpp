/*
 * Turns strace and callgrind text into counts and a printable line. CountSyscalls makes one pass
 * over a trace: call lines holding the marker are counted until the summary table starts, and from
 * there only its total row matters. Breakdown formats the counts gathered.
 */
#include "tool_output.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mirvak::bench {
namespace {

// "1234 openat(AT_FDCWD, ..." or "openat(...": the name before the first '('.
std::string CallName(const std::string& line) {
  const std::size_t paren = line.find('(');
  if (paren == std::string::npos) return {};
  // After a process number, as in "1234 openat(", the name starts past the space; without a space
  // it starts at 0.
  std::size_t start = line.rfind(' ', paren);
  start = start == std::string::npos ? 0 : start + 1;
  return line.substr(start, paren - start);
}

}  // namespace

long SyscallCounts::NamedTotal() const {
  long sum = 0;
  for (const auto& [name, count] : named) sum += count;
  return sum;
}

SyscallCounts CountSyscalls(const std::string& trace, const std::string& marker) {
  SyscallCounts counts;
  std::istringstream lines(trace);
  std::string line;
  bool in_summary = false;
  while (std::getline(lines, line)) {
    if (line.find("% time") != std::string::npos) in_summary = true;
    if (in_summary) {
      // "100.00    0.042812          16      2645       260 total"
      if (line.size() >= 6 && line.compare(line.size() - 6, 6, " total") == 0) {
        // The fourth field is the call count, 2645 in the sample row; the errors column comes
        // after it and is not read.
        std::istringstream fields(line);
        std::string percent, seconds, per_call;
        long calls = 0;
        fields >> percent >> seconds >> per_call >> calls;
        counts.total = calls;
      }
      continue;
    }
    if (line.find(marker) == std::string::npos) continue;
    const std::string name = CallName(line);
    if (name.empty()) continue;
    ++counts.named[name];
    // "pread64(3</data/MULTNODE.DAT>, "..."..., 3961, 0) = 3961"
    const std::size_t equals = line.rfind(") = ");
    if ((name == "read" || name == "pread64") && equals != std::string::npos) {
      // Steps over the four characters of ") = "; a failed call's -1 adds nothing.
      const long result = std::atol(line.c_str() + equals + 4);
      if (result > 0) counts.bytes_read += result;
    }
  }
  return counts;
}

std::string Breakdown(const SyscallCounts& counts) {
  std::string text;
  // Map order: sorted by name, not by count.
  for (const auto& [name, count] : counts.named) {
    if (!text.empty()) text += ", ";
    text += name + " " + std::to_string(count);
  }
  return text;
}

long CallgrindInstructions(const std::string& log) {
  const std::string key = "Collected : ";
  const std::size_t at = log.find(key);
  if (at == std::string::npos) return -1;
  // stol stops at the first non-digit, so of several figures only the first is returned.
  return std::stol(log.substr(at + key.size()));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace mirvak::bench
