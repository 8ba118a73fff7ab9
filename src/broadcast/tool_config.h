// The program's own configuration, `mirvak.cfg` in the current directory: two
// text lines, the sender's name and the prefix that stands before it in every
// broadcast, taken as they stand (nothing trimmed, checked or converted).
#pragma once

namespace mirvak {

inline constexpr char kToolConfigFileName[] = "mirvak.cfg";

// Reads line 1 into SenderName and line 2 into SenderPrefix. Returns only with
// both filled and the file closed; any failure ends the run with the standard
// failure report (2 when the file does not exist).
void LoadToolConfig();

}  // namespace mirvak
