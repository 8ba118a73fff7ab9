/*
 * Opens a file, refuses what is not regular by examining the open descriptor, and puts a failure
 * into words; the caller's `status` lets the wording tell that refusal from the system's own, so
 * it must be zero before the open.
 */
#include "runtime/bbs_file_open.h"

#include <fcntl.h>

#include <cerrno>

#include "runtime/failure.h"
#include "runtime/system_calls.h"

namespace mirvak {

int OpenBbsFile(const char* path, int flags, bool no_follow, bool regular_only,
                struct stat& status) {
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (no_follow) flags |= O_NOFOLLOW;
  const int fd = SysOpen(path, flags, 0666);
  if (fd < 0 || !regular_only) return fd;
  int error = 0;
  if (SysFstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    error = EACCES;
  } else {
    return fd;
  }
  SysClose(fd);
  // Set after the close, which may change errno itself.
  errno = error;
  return -1;
}

std::string OpenFailureText(int error, const struct stat& status, bool no_follow) {
  // EACCES with a zero mode came from the open, before any status call.
  if (error == EACCES && status.st_mode != 0 && !S_ISREG(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) return "a folder, not a file";
    if (S_ISFIFO(status.st_mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return "a device, not a regular file";
    return "not a regular file";
  }
  // O_NOFOLLOW's refusal of a link is this error.
  if (error == ELOOP && no_follow) return "a link, not followed where others may write";
  return SystemErrorText(error);
}

}  // namespace mirvak
