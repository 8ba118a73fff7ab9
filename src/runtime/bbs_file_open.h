// How every file of the BBS is opened. They are the BBS user's to choose,
// FIFOs and devices too: the open never blocks (a FIFO's would wait for a
// writer), never makes the file the controlling terminal, and, where others
// may plant links, never follows one.
#pragma once

#include <sys/stat.h>

#include <string>

namespace mirvak {

// Opens `path` with `flags` (access and creation), through the system-call
// table. With `regular_only`, anything but a regular file is refused with
// EACCES after one status call, which fills `status`. The descriptor, or -1
// with errno set; a refused file is closed again.
int OpenBbsFile(const char* path, int flags, bool no_follow, bool regular_only,
                struct stat& status);

// Why an OpenBbsFile that left `error` and `status` (zero when no status
// call was made) failed, for people: a refused file by what it is, a link
// not followed as such, anything else in the system's words.
std::string OpenFailureText(int error, const struct stat& status, bool no_follow);

}  // namespace mirvak
