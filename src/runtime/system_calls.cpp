#include "runtime/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace mirvak {
namespace {

int RealOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

constexpr SystemCalls kRealSystemCalls = {
    RealOpen, ::read, ::pread, ::write, ::lseek, ::fstat, ::ftruncate, ::close,
};

SystemCalls table = kRealSystemCalls;

template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

}  // namespace

SystemCalls& Sys() {
  return table;
}
const SystemCalls& RealSystemCalls() {
  return kRealSystemCalls;
}

int SysOpen(const char* path, int flags, mode_t mode) {
  return RetryInterrupted([&] { return table.open(path, flags, mode); });
}
ssize_t SysRead(int fd, void* buffer, std::size_t count) {
  return RetryInterrupted([&] { return table.read(fd, buffer, count); });
}
ssize_t SysPread(int fd, void* buffer, std::size_t count, off_t offset) {
  return RetryInterrupted([&] { return table.pread(fd, buffer, count, offset); });
}
ssize_t SysWrite(int fd, const void* buffer, std::size_t count) {
  return RetryInterrupted([&] { return table.write(fd, buffer, count); });
}
off_t SysLseek(int fd, off_t offset, int whence) {
  return RetryInterrupted([&] { return table.lseek(fd, offset, whence); });
}
int SysFstat(int fd, struct stat* status) {
  return RetryInterrupted([&] { return table.fstat(fd, status); });
}
int SysFtruncate(int fd, off_t length) {
  return RetryInterrupted([&] { return table.ftruncate(fd, length); });
}
int SysClose(int fd) {
  return table.close(fd);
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
