// The program's own configuration, `mirvak.cfg` in the current directory,
// found in any case as the BBS's files are (the exact name first, else the
// first entry in byte order that is the same ignoring case), opened as a
// record file (record_file.h) and read in one read of its first 64 KiB.
//
// Its text is lines of 8-bit characters. A line ends at a carriage return
// (13), with a line feed (10) right after it belonging to the same line end,
// or at a line feed on its own: files made on the BBS's platform (CR LF) and
// on Linux (LF) read alike. Byte 26 ends the readable text. Each line keeps
// its first 255 characters.
//
// Line 1 is the sender's name and line 2 the prefix that stands before it in
// every broadcast, taken as they stand (nothing trimmed, checked or
// converted; a NUL in them is an ordinary character). A NUL byte after line 2
// ends the text. From line 3 on, a line made of a drive letter (either case),
// a colon, one or more blanks (spaces or tabs) and an absolute host folder,
// such as `G: /srv/dosemu/drive_g`, maps that drive of the BBS's names to the
// folder, kept as written but for the blanks that end the line; the first
// line for a letter wins, and every other line is ignored.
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

// The lines of `text` by the rules above, each a view into `text`.
std::vector<std::string_view> SplitTextLines(std::string_view text);

// Reads line 1 into the run's SenderName, line 2 into its SenderPrefix and the
// mapping lines into its host tree's mappings. Any failure ends the run with
// the standard failure report (2 when the file does not exist, 5 when it is
// no regular file or a run as root refuses it, 3 for a link not followed;
// host_file_names.h).
void LoadToolConfig(BroadcastRun& run);

}  // namespace mirvak
