// The program's own configuration, `mirvak.cfg` in the current directory,
// found in any case as the BBS's files are (the exact name first, else the
// first entry in byte order that is the same ignoring case): text lines by the line rules of
// text_file.h. Line 1 is the sender's name and line 2 the prefix that stands before it in every
// broadcast, taken as they stand (nothing trimmed, checked or converted). From line 3 on, a line
// made of a drive letter (either case), a colon, one or more blanks (spaces or tabs) and an
// absolute host folder, such as `G: /srv/dosemu/drive_g`, maps that drive of the BBS's names to the
// folder, kept as written but for the blanks that end the line; the first line for a letter wins,
// and every other line is ignored. A NUL byte after line 2 ends the mapping lines.
#pragma once

#include "broadcast/broadcast_run.h"

namespace mirvak {

inline constexpr char kToolConfigFileName[] = "mirvak.cfg";

// Reads line 1 into the run's SenderName, line 2 into its SenderPrefix and the
// mapping lines into its host tree's mappings, and closes the file. Any failure
// ends the run with the standard failure report (2 when the file does not
// exist, 5 when it is no regular file or a run as root refuses it, 3 for a
// link not followed; host_file_names.h).
void LoadToolConfig(BroadcastRun& run);

}  // namespace mirvak
