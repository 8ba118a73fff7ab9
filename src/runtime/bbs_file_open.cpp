#include "runtime/bbs_file_open.h"

#include <fcntl.h>

#include <cerrno>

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
  errno = error;
  return -1;
}

}  // namespace mirvak
