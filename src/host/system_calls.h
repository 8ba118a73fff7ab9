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

// Every entry of the table, named once: X(name, Result, (parameters)). The
// table, the real calls, and the tests' fault sweep and call log are all made
// from it, so no two of them can disagree on which entry is which.
//   openat: every open of the program's, each relative to a folder it holds
//     (AT_FDCWD only for the main folder itself and for `/`).
//   window_size: ioctl(fd, TIOCGWINSZ, size), the terminal's size in cells.
//   readlinkat, list_folder, getcwd: find a host file's name
//     (host_file_names.h). list_folder gives the names of the folder held
//     open as `folder`, but `.` and `..`, in no set order: 0, or -1 with
//     errno set (and no names).
//   umask: once, so that a message file the run creates gets the roster's
//     permission bits exactly.
//   fstatat, unlinkat: take back an empty message file the run could not
//     write its record to (record_file.h).
//   faccessat: whether a dry run could create a message file.
//   geteuid ... set_not_dumpable: who the process acts as, and the switch to
//     the BBS's user for good (run_identity.h); set_not_dumpable is
//     prctl(PR_SET_DUMPABLE, 0).
//   exit_process: _exit, the end of the process on every road out (the exit
//     steps, the fault handler).
// clang-format off
#define MIRVAK_SYSTEM_CALLS(X)                                                     \
  X(openat, int, (int folder, const char* path, int flags, mode_t mode))           \
  X(read, ssize_t, (int fd, void* buffer, std::size_t count))                      \
  X(pread, ssize_t, (int fd, void* buffer, std::size_t count, off_t offset))       \
  X(write, ssize_t, (int fd, const void* buffer, std::size_t count))               \
  X(lseek, off_t, (int fd, off_t offset, int whence))                              \
  X(fstat, int, (int fd, struct stat* status))                                     \
  X(ftruncate, int, (int fd, off_t length))                                        \
  X(close, int, (int fd))                                                          \
  X(poll, int, (pollfd* descriptors, nfds_t count, int timeout_ms))                \
  X(tcgetattr, int, (int fd, struct termios* modes))                               \
  X(tcsetattr, int, (int fd, int when, const struct termios* modes))               \
  X(window_size, int, (int fd, struct winsize* size))                              \
  X(readlinkat, ssize_t, (int folder, const char* path, char* buffer, std::size_t size)) \
  X(fstatat, int, (int folder, const char* path, struct stat* status, int flags))  \
  X(unlinkat, int, (int folder, const char* path, int flags))                      \
  X(faccessat, int, (int folder, const char* path, int mode, int flags))           \
  X(list_folder, int, (int folder, std::vector<std::string>* names))               \
  X(getcwd, char*, (char* buffer, std::size_t size))                               \
  X(umask, mode_t, (mode_t mask))                                                  \
  X(geteuid, uid_t, ())                                                            \
  X(getegid, gid_t, ())                                                            \
  X(getpwuid_r, int,                                                               \
    (uid_t user, struct passwd* entry, char* buffer, std::size_t size,             \
     struct passwd** found))                                                       \
  X(getgrouplist, int, (const char* user, gid_t group, gid_t* groups, int* count)) \
  X(setgroups, int, (std::size_t size, const gid_t* groups))                       \
  X(setresgid, int, (gid_t real, gid_t effective, gid_t saved))                    \
  X(setresuid, int, (uid_t real, uid_t effective, uid_t saved))                    \
  X(set_not_dumpable, int, ())                                                     \
  X(exit_process, void, (int status))
// clang-format on

struct SystemCalls {
#define MIRVAK_SYSTEM_CALL_ENTRY(name, Result, Parameters) Result(*name) Parameters;
  MIRVAK_SYSTEM_CALLS(MIRVAK_SYSTEM_CALL_ENTRY)
#undef MIRVAK_SYSTEM_CALL_ENTRY
};

namespace system_calls_internal {
// Constant-initialised to the real calls, so it is ready before any code runs.
extern SystemCalls table;

// The call, and again for as long as a signal interrupts it (EINTR).
template <typename Result, typename... Parameters, typename... Arguments>
Result Retried(Result (*call)(Parameters...), Arguments... arguments) {
  Result result;
  do {
    result = call(arguments...);
  } while (result == -1 && errno == EINTR);
  return result;
}
}  // namespace system_calls_internal

// The process-wide table; it starts out as the real system calls.
inline SystemCalls& Sys() {
  return system_calls_internal::table;
}
const SystemCalls& RealSystemCalls();

// The wrappers retry a call interrupted by a signal (EINTR); close is never
// retried, since the descriptor is gone either way on Linux.
inline int SysOpenat(int folder, const char* path, int flags, mode_t mode = 0) {
  return system_calls_internal::Retried(Sys().openat, folder, path, flags, mode);
}
inline ssize_t SysRead(int fd, void* buffer, std::size_t count) {
  return system_calls_internal::Retried(Sys().read, fd, buffer, count);
}
inline ssize_t SysPread(int fd, void* buffer, std::size_t count, off_t offset) {
  return system_calls_internal::Retried(Sys().pread, fd, buffer, count, offset);
}
inline ssize_t SysWrite(int fd, const void* buffer, std::size_t count) {
  return system_calls_internal::Retried(Sys().write, fd, buffer, count);
}
inline off_t SysLseek(int fd, off_t offset, int whence) {
  return system_calls_internal::Retried(Sys().lseek, fd, offset, whence);
}
inline int SysFstat(int fd, struct stat* status) {
  return system_calls_internal::Retried(Sys().fstat, fd, status);
}
inline int SysFtruncate(int fd, off_t length) {
  return system_calls_internal::Retried(Sys().ftruncate, fd, length);
}
inline int SysClose(int fd) {
  return Sys().close(fd);
}
// An interrupted wait starts again with the whole timeout.
inline int SysPoll(pollfd* descriptors, nfds_t count, int timeout_ms) {
  return system_calls_internal::Retried(Sys().poll, descriptors, count, timeout_ms);
}
inline int SysTcgetattr(int fd, struct termios* modes) {
  return system_calls_internal::Retried(Sys().tcgetattr, fd, modes);
}
inline int SysTcsetattr(int fd, int when, const struct termios* modes) {
  return system_calls_internal::Retried(Sys().tcsetattr, fd, when, modes);
}
inline int SysWindowSize(int fd, struct winsize* size) {
  return system_calls_internal::Retried(Sys().window_size, fd, size);
}

// The calls that find a host file's name. getcwd fails with a null result
// and is never interrupted, so it is called once.
inline ssize_t SysReadlinkat(int folder, const char* path, char* buffer, std::size_t size) {
  return system_calls_internal::Retried(Sys().readlinkat, folder, path, buffer, size);
}
inline int SysListFolder(int folder, std::vector<std::string>* names) {
  return system_calls_internal::Retried(Sys().list_folder, folder, names);
}
inline char* SysGetcwd(char* buffer, std::size_t size) {
  return Sys().getcwd(buffer, size);
}
inline int SysFstatat(int folder, const char* path, struct stat* status, int flags) {
  return system_calls_internal::Retried(Sys().fstatat, folder, path, status, flags);
}
inline int SysUnlinkat(int folder, const char* path, int flags) {
  return system_calls_internal::Retried(Sys().unlinkat, folder, path, flags);
}
inline int SysFaccessat(int folder, const char* path, int mode, int flags) {
  return system_calls_internal::Retried(Sys().faccessat, folder, path, mode, flags);
}
inline mode_t SysUmask(mode_t mask) {
  return Sys().umask(mask);
}

// Who the process acts as, the user database and the switch for good. None
// of these blocks, so none is retried.
inline uid_t SysGeteuid() {
  return Sys().geteuid();
}
inline gid_t SysGetegid() {
  return Sys().getegid();
}
inline int SysGetpwuidR(uid_t user, struct passwd* entry, char* buffer, std::size_t size,
                        struct passwd** found) {
  return Sys().getpwuid_r(user, entry, buffer, size, found);
}
inline int SysGetgrouplist(const char* user, gid_t group, gid_t* groups, int* count) {
  return Sys().getgrouplist(user, group, groups, count);
}
inline int SysSetgroups(std::size_t size, const gid_t* groups) {
  return Sys().setgroups(size, groups);
}
inline int SysSetresgid(gid_t real, gid_t effective, gid_t saved) {
  return Sys().setresgid(real, effective, saved);
}
inline int SysSetresuid(uid_t real, uid_t effective, uid_t saved) {
  return Sys().setresuid(real, effective, saved);
}
inline int SysSetNotDumpable() {
  return Sys().set_not_dumpable();
}

// Ends the process with `status`, as _exit does; async-signal-safe. A test's
// entry may leave by a long jump but must not return: if it does, the process
// aborts rather than run on past its end.
[[noreturn]] inline void SysExitProcess(int status) {
  Sys().exit_process(status);
  std::abort();
}

// Writes all `count` bytes, continuing after partial writes. Returns false
// with errno set when a write fails. Async-signal-safe.
bool SysWriteAll(int fd, const void* buffer, std::size_t count);

}  // namespace mirvak
