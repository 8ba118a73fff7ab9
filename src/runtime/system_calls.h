// The narrow seam between the program and the operating system: every open,
// read, write, seek, stat, truncate and close of the program's files and of
// its terminal goes through the table below, so tests can make any call fail
// with any errno or return a short count.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace mirvak {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int fd, void* buffer, std::size_t count);
  ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
  ssize_t (*write)(int fd, const void* buffer, std::size_t count);
  off_t (*lseek)(int fd, off_t offset, int whence);
  int (*fstat)(int fd, struct stat* status);
  int (*ftruncate)(int fd, off_t length);
  int (*close)(int fd);
};

// The process-wide table; it starts out as the real system calls.
SystemCalls& Sys();
const SystemCalls& RealSystemCalls();

// The wrappers retry a call interrupted by a signal (EINTR); close is never
// retried, since the descriptor is gone either way on Linux.
int SysOpen(const char* path, int flags, mode_t mode = 0);
ssize_t SysRead(int fd, void* buffer, std::size_t count);
ssize_t SysPread(int fd, void* buffer, std::size_t count, off_t offset);
ssize_t SysWrite(int fd, const void* buffer, std::size_t count);
off_t SysLseek(int fd, off_t offset, int whence);
int SysFstat(int fd, struct stat* status);
int SysFtruncate(int fd, off_t length);
int SysClose(int fd);

// Writes all `count` bytes, continuing after partial writes. Returns false
// with errno set when a write fails. Async-signal-safe.
bool SysWriteAll(int fd, const void* buffer, std::size_t count);

}  // namespace mirvak
