#include "runtime/system_calls.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace mirvak {
namespace {

// open and ioctl are variadic: the table holds plain functions of their
// fixed arguments in their place.
int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int RealWindowSize(int fd, struct winsize* size) {
  return ::ioctl(fd, TIOCGWINSZ, size);
}

constexpr SystemCalls kRealSystemCalls = {
    RealOpen, ::read,    ::pread,     ::write,     ::lseek,        ::fstat,   ::ftruncate,
    ::close,  ::poll,    ::tcgetattr, ::tcsetattr, RealWindowSize, ::stat,    ::getdents64,
    ::getcwd, ::geteuid, ::getegid,   ::getgroups, ::setgroups,    ::setegid, ::seteuid,
    ::getpwuid_r, ::getgrouplist, ::setresgid, ::setresuid,
};

}  // namespace

namespace system_calls_internal {
constinit SystemCalls table = kRealSystemCalls;
}  // namespace system_calls_internal

const SystemCalls& RealSystemCalls() {
  return kRealSystemCalls;
}

bool SysWriteAll(int fd, const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t written = SysWrite(fd, bytes, count);
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace mirvak
