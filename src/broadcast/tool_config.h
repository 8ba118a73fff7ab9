// The program's own configuration, mirvak.cfg in the current directory
// (README, "What it needs"): found in any case as the BBS's files are, opened
// as a record file and read in one read of its first 64 KiB. Lines 1 and 2,
// the sender's name and the prefix, are taken as they stand: nothing trimmed,
// checked or converted, a NUL an ordinary character. A mapping line's folder
// is kept as written but for the blanks that end the line.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "broadcast/broadcast_run.h"

namespace mirvak {

inline constexpr char kToolConfigFileName[] = "mirvak.cfg";
// Only this much of the file is its text: a sparse or binary file of any
// size costs one read.
inline constexpr std::size_t kToolConfigBound = 64 * 1024;

// The lines of `text` (CR LF, CR or LF end one; byte 26 ends the text, and
// a NUL after line 2 too), each cut to 255 characters: views into `text`.
std::vector<std::string_view> SplitTextLines(std::string_view text);

// Reads line 1 into the run's SenderName, line 2 into its SenderPrefix and the
// mapping lines into its host tree's mappings. Any failure ends the run with
// the failure report.
void LoadToolConfig(BroadcastRun& run);

}  // namespace mirvak
