// The narrow seam between the program and the operating system: every call
// the program makes on its files and on its terminal (open, read, write, seek,
// stat, truncate, close, the wait for keys, the terminal's modes and size),
// the calls that find a host file's name, the switch to the BBS's user and
// the end of the process go through the table below, so tests can make
// any call fail with any errno or return a short count.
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

// Every entry of the table, named once: X(name, Wrapper, retry, Result,
// (parameters)). The table, the real calls, the SysWrapper functions and the
// tests' fault sweep and call log are all made from it, so no two of them can
// disagree on which entry is which.
//
// `retry` says whether SysWrapper starts the call again when a signal
// interrupts it (EINTR): every call that can wait, on a terminal or on a
// network or FUSE file system, is; close is not (on Linux the descriptor is
// gone either way), nor the calls that never wait.
//
//   openat: every open of the program's, each relative to a folder it holds
//     (AT_FDCWD only for the main folder itself and for `/`).
//   window_size: ioctl(fd, TIOCGWINSZ, size), the terminal's size in cells.
//   readlinkat, list_folder, getcwd: find a host file's name
//     (host_file_names.h). list_folder gives the names in the open folder
//     `folder`, except `.` and `..`, in no set order: 0, or -1 with errno
//     set (and no names).
//   umask: once, so that a message file the run creates gets the roster's
//     permission bits exactly.
//   fstatat, unlinkat: remove an empty message file the run could not write
//     its record to (record_file.h).
//   faccessat: whether a dry run could create a message file.
//   geteuid ... set_not_dumpable: who the process runs as, and the switch to
//     the BBS's user for good (run_identity.h); set_not_dumpable is
//     prctl(PR_SET_DUMPABLE, 0).
//   exit_process: _exit, how the process ends on every path (the exit steps,
//     the fault handler).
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

// Writes all `count` bytes, continuing after partial writes. Returns false
// with errno set when a write fails. Async-signal-safe.
bool SysWriteAll(int fd, const void* buffer, std::size_t count);

}  // namespace mirvak
