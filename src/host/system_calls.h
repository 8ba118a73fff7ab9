// Every system call the program makes goes through the table below, so that
// tests can fail any call with any errno or a short count (README, Layout).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace mirvak {

// Every entry, named once: X(name, Wrapper, retry, Result, (parameters)). The
// table, the real calls, the Sys wrappers and the tests' fault sweep and call
// log are all made from it, so no two of them can disagree on an entry.
//
// `retry` is true for every call that can wait (on a terminal, a network or
// a FUSE file system): its wrapper starts it again after EINTR. It is false
// for close (on Linux the descriptor is gone either way) and for the calls
// that never wait.
//
// Notes on the entries:
//   openat: every open, relative to a folder held (AT_FDCWD only for `.`, `/`).
//   window_size: ioctl(fd, TIOCGWINSZ, size).
//   list_folder: the names in the open `folder` but `.` and `..`, in no set
//     order: 0, or -1 with errno set and no names.
//   set_not_dumpable: prctl(PR_SET_DUMPABLE, 0).
//   exit_process: _exit, how the process ends on every path.
// clang-format off
#define MIRVAK_SYSTEM_CALLS(X)                                                                     \
  X(openat, Openat, true, int, (int folder, const char* path, int flags, mode_t mode))             \
  X(read, Read, true, ssize_t, (int fd, void* buffer, std::size_t count))                          \
  X(pread, Pread, true, ssize_t, (int fd, void* buffer, std::size_t count, off_t offset))          \
  X(write, Write, true, ssize_t, (int fd, const void* buffer, std::size_t count))                  \
  X(lseek, Lseek, true, off_t, (int fd, off_t offset, int whence))                                 \
  X(fstat, Fstat, true, int, (int fd, struct stat* status))                                        \
  X(ftruncate, Ftruncate, true, int, (int fd, off_t length))                                       \
  X(close, Close, false, int, (int fd))                                                            \
  X(poll, Poll, true, int, (pollfd* descriptors, nfds_t count, int timeout_ms))                    \
  X(tcgetattr, Tcgetattr, true, int, (int fd, struct termios* modes))                              \
  X(tcsetattr, Tcsetattr, true, int, (int fd, int when, const struct termios* modes))              \
  X(window_size, WindowSize, true, int, (int fd, struct winsize* size))                            \
  X(readlinkat, Readlinkat, true, ssize_t,                                                         \
    (int folder, const char* path, char* buffer, std::size_t size))                                \
  X(fstatat, Fstatat, true, int,                                                                   \
    (int folder, const char* path, struct stat* status, int flags))                                \
  X(unlinkat, Unlinkat, true, int, (int folder, const char* path, int flags))                      \
  X(faccessat, Faccessat, true, int, (int folder, const char* path, int mode, int flags))          \
  X(list_folder, ListFolder, true, int, (int folder, std::vector<std::string>* names))             \
  X(getcwd, Getcwd, false, char*, (char* buffer, std::size_t size))                                \
  X(umask, Umask, false, mode_t, (mode_t mask))                                                    \
  X(geteuid, Geteuid, false, uid_t, ())                                                            \
  X(getegid, Getegid, false, gid_t, ())                                                            \
  X(getpwuid_r, GetpwuidR, false, int,                                                             \
    (uid_t user, struct passwd* entry, char* buffer, std::size_t size, struct passwd** found))     \
  X(getgrouplist, Getgrouplist, false, int,                                                        \
    (const char* user, gid_t group, gid_t* groups, int* count))                                    \
  X(setgroups, Setgroups, false, int, (std::size_t size, const gid_t* groups))                     \
  X(setresgid, Setresgid, false, int, (gid_t real, gid_t effective, gid_t saved))                  \
  X(setresuid, Setresuid, false, int, (uid_t real, uid_t effective, uid_t saved))                  \
  X(set_not_dumpable, SetNotDumpable, false, int, ())                                              \
  X(exit_process, ExitProcess, false, void, (int status))
// clang-format on

struct SystemCalls {
#define MIRVAK_SYSTEM_CALL_ENTRY(name, Wrapper, retry, Result, Parameters) Result(*name) Parameters;
  MIRVAK_SYSTEM_CALLS(MIRVAK_SYSTEM_CALL_ENTRY)
#undef MIRVAK_SYSTEM_CALL_ENTRY
};

namespace system_calls_internal {
// Constant-initialised to the real calls, so it is ready before any code runs.
extern SystemCalls table;

template <bool kRetry, typename Result, typename... Parameters, typename... Arguments>
Result Call(Result (*call)(Parameters...), Arguments... arguments) {
  if constexpr (kRetry) {
    Result result;
    do {
      result = call(arguments...);
    } while (result == -1 && errno == EINTR);
    return result;
  } else {
    return call(arguments...);
  }
}
}  // namespace system_calls_internal

// The process-wide table; it starts out as the real system calls.
inline SystemCalls& Sys() {
  return system_calls_internal::table;
}
const SystemCalls& RealSystemCalls();

// SysOpenat(...), SysRead(...) and so on: the table's entry, through `Call`.
#define MIRVAK_SYSTEM_CALL_WRAPPER(name, Wrapper, retry, Result, Parameters) \
  template <typename... Arguments>                                           \
  Result Sys##Wrapper(Arguments... arguments) {                              \
    return system_calls_internal::Call<retry>(Sys().name, arguments...);     \
  }
MIRVAK_SYSTEM_CALLS(MIRVAK_SYSTEM_CALL_WRAPPER)
#undef MIRVAK_SYSTEM_CALL_WRAPPER

// Ends the process with `status`, as _exit does; async-signal-safe. A test's
// exit_process may leave by a long jump but must not return: if it does, the
// process aborts rather than run on past its end.
[[noreturn]] inline void EndProcess(int status) {
  SysExitProcess(status);
  std::abort();
}

// Whether `fd`'s modes can be read: a terminal whose modes cannot be read is
// no terminal, as isatty() has it. One way for the console and the failure
// report.
inline bool IsTerminal(int fd) {
  struct termios modes {};
  return SysTcgetattr(fd, &modes) == 0;
}

// Writes all `count` bytes, going on after partial writes; false with errno
// set when a write fails. Async-signal-safe.
bool SysWriteAll(int fd, const void* buffer, std::size_t count);

}  // namespace mirvak
