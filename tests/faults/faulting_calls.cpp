#include "faults/faulting_calls.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "faults/sweep_state.h"
#include "host/system_calls.h"

namespace mirvak::faults {
namespace {

constexpr int kReportDescriptor = 2;

// The wrappers must reach the system through this table and not through Sys(), which holds the
// wrappers themselves once installed and would make them call themselves.
const SystemCalls& Real() {
  return RealSystemCalls();
}

// The table's entry of each kind of call, and its function's type.
template <CallKind kKind>
struct Entry;
#define MIRVAK_SWEEP_ENTRY(name, Wrapper, retry, Result, Parameters) \
  template <>                                                        \
  struct Entry<CallKind::name> {                                     \
    static constexpr auto kMember = &SystemCalls::name;              \
    using Function = Result(*) Parameters;                           \
  };
MIRVAK_SYSTEM_CALLS(MIRVAK_SWEEP_ENTRY)
#undef MIRVAK_SWEEP_ENTRY

// The real call of a kind.
template <CallKind kKind>
typename Entry<kKind>::Function RealCall() {
  return Real().*Entry<kKind>::kMember;
}

// The terminal is tested first because it is open before the program starts, so no FaultingOpen
// has filled its slot. A number outside the table, such as -1, gives a default Descriptor. The
// result is a copy and stays valid when FaultingClose clears the slot.
Descriptor DescriptorOf(int fd) {
  SweepState& state = State();
  if (fd == state.setup.terminal_fd) return {true, Target::kTerminal, 0, 0, {}};
  if (fd >= 0 && fd < kMaxDescriptors) return state.descriptors[fd];
  return {};
}

// The sizes are compared first: strncasecmp is bounded by the size of a alone, and a string_view
// need not end in a zero byte.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// What an openat of `name` with `flags` opens: a folder held open (O_PATH,
// as only the folder steps open), or one of the program's files by its
// host name, which may be in any case.
Descriptor DescriptorFor(const char* name, int flags) {
  Descriptor descriptor;
  descriptor.tracked = true;
  descriptor.flags = flags;
  if ((flags & O_PATH) != 0) {
    descriptor.target = Target::kFolder;
    return descriptor;
  }
  std::string_view last(name);
  const std::size_t slash = last.rfind('/');
  if (slash != std::string_view::npos) last.remove_prefix(slash + 1);
  constexpr std::string_view kMessage = "MESSAGE.";
  if (last == "mirvak.cfg") {
    descriptor.target = Target::kToolConfig;
  } else if (SameIgnoringCase(last, "RENEGADE.DAT")) {
    descriptor.target = Target::kBbsConfig;
  } else if (SameIgnoringCase(last, "MULTNODE.DAT")) {
    descriptor.target = Target::kRoster;
  } else if (last.size() > kMessage.size() &&
             SameIgnoringCase(last.substr(0, kMessage.size()), kMessage)) {
    descriptor.target = Target::kMessage;
    descriptor.node = std::atoi(std::string(last.substr(kMessage.size())).c_str());
  }
  return descriptor;
}

// The path the kernel gives what `fd` is open on: a case reopens the
// sweep's descriptors by it in its own copy of the folder.
void KeepPathOf(int fd, Descriptor& descriptor) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = readlink(link, descriptor.path, kMaxPath - 1);
  descriptor.path[length > 0 ? length : 0] = '\0';
}

// Only the sweep itself counts here. Its log is memory shared with the cases, so their calls would
// add to the same counter.
void CountUntracked() {
  SweepState& state = State();
  if (state.this_case == nullptr) ++state.setup.sweep->untracked_calls;
}

// The length is both the fill level and the place of the next byte, and must not exceed the
// capacity, or the subtraction wraps. With a capacity of 100 and a length of 90, 25 more bytes
// store 10; after that nothing is added.
void Capture(char* into, std::size_t capacity, std::size_t& length, const void* bytes,
             std::size_t count) {
  const std::size_t n = std::min(count, capacity - length);
  std::memcpy(into + length, bytes, n);
  length += n;
}

// The call under way: started by Begin, which may turn this process into a
// case, and logged by End.
CallRecord current;
int current_number = 0;

Fault Begin(CallKind kind, const Descriptor& descriptor, int fd, std::size_t count, int folder = -1,
            const char* name = nullptr, off_t offset = 0) {
  SweepState& state = State();
  current = CallRecord{};
  current.kind = kind;
  current.target = descriptor.target;
  current.node = descriptor.node;
  current.fd = fd;
  current.folder = folder;
  if (name != nullptr) std::strncpy(current.name, name, kNameCapture - 1);
  current.flags = kind == CallKind::openat ? descriptor.flags : 0;
  current.count = count;
  current.offset = offset;
  current_number = ++state.calls;
  if (state.this_case == nullptr) BranchCases(current, current_number);
  if (CaseLog* log = state.this_case) {
    for (int i = 0; i < log->planned; ++i) {
      PlannedFault& planned = log->plan[i];
      if (planned.by_kind && planned.call == 0 && current_number > log->plan[0].call &&
          planned.kind == kind && planned.target == descriptor.target &&
          planned.node == descriptor.node) {
        planned.call = current_number;
      }
      if (planned.call == current_number) current.fault = planned.fault;
    }
    if (current.fault != Fault::kNone) ++log->faults_applied;
  }
  return current.fault;
}

template <typename Result>
Result End(Result result) {
  const int saved = errno;
  SweepState& state = State();
  current.result = static_cast<ssize_t>(result);
  current.error = result < 0 ? saved : 0;
  const bool may_change_file =
      (current.kind == CallKind::openat && (current.flags & O_CREAT) != 0) ||
      (current.target != Target::kTerminal &&
       (current.kind == CallKind::write || current.kind == CallKind::ftruncate ||
        current.kind == CallKind::unlinkat));
  if (may_change_file) state.folder_changed = true;
  if (result > 0 && current.target == Target::kTerminal) {
    if (current.kind == CallKind::write) state.terminal_bytes += static_cast<std::size_t>(result);
    if (current.kind == CallKind::read) state.key_bytes_read += static_cast<std::size_t>(result);
  }
  if (CaseLog* log = state.this_case) {
    const int index = current_number - log->plan[0].call;
    if (index >= 0 && index < kCaseCalls) log->records[index] = current;
    log->calls = std::max(log->calls, index + 1);
  } else {
    SweepLog& sweep = *state.setup.sweep;
    if (current_number <= kMaxLoggedCalls) sweep.records[current_number - 1] = current;
    sweep.calls = current_number;
  }
  errno = saved;
  return result;
}

// Sets errno first, since End both logs it and hands it back to the caller. The value passed must
// be negative, or End would log error 0.
template <typename Result>
Result Fail(Result failed) {
  errno = ErrnoOf(current.fault);
  return End(failed);
}

// Every open of the program's: a folder it holds, or a file in one. Begin
// may have made this process a case, whose descriptors of the sweep's
// folders are open on its own copies, so `folder` is the case's.
int FaultingOpenat(int folder, const char* name, int flags, mode_t mode) {
  Descriptor descriptor = DescriptorFor(name, flags);
  if (Begin(CallKind::openat, descriptor, -1, 0, folder, name) != Fault::kNone) return Fail(-1);
  const int fd = Real().openat(folder, name, flags, mode);
  current.fd = fd;
  if (fd >= 0 && fd < kMaxDescriptors) {
    KeepPathOf(fd, descriptor);
    State().descriptors[fd] = descriptor;
  }
  return End(fd);
}

ssize_t FaultingRead(int fd, void* buffer, std::size_t count) {
  const Descriptor descriptor = DescriptorOf(fd);
  if (!descriptor.tracked) {
    CountUntracked();
    return Real().read(fd, buffer, count);
  }
  switch (Begin(CallKind::read, descriptor, fd, count)) {
    case Fault::kNone:
      return End(Real().read(fd, buffer, count));
    case Fault::kShort:
      // One byte is really read, so the rest is still there for the next call. A count of 0 stays
      // 0.
      return End(Real().read(fd, buffer, std::min<std::size_t>(count, 1)));
    case Fault::kNoBytes:
      // The caller sees an end of file, though nothing was consumed.
      return End(ssize_t{0});
    default:
      return Fail(ssize_t{-1});
  }
}

ssize_t FaultingPread(int fd, void* buffer, std::size_t count, off_t offset) {
  const Descriptor descriptor = DescriptorOf(fd);
  if (!descriptor.tracked) {
    CountUntracked();
    return Real().pread(fd, buffer, count, offset);
  }
  switch (Begin(CallKind::pread, descriptor, fd, count, -1, nullptr, offset)) {
    case Fault::kNone:
      return End(Real().pread(fd, buffer, count, offset));
    case Fault::kShort:
      return End(Real().pread(fd, buffer, std::min<std::size_t>(count, 1), offset));
    case Fault::kNoBytes:
      return End(ssize_t{0});
    default:
      return Fail(ssize_t{-1});
  }
}

ssize_t FaultingWrite(int fd, const void* buffer, std::size_t count) {
  SweepState& state = State();
  if (fd == kReportDescriptor) {
    if (CaseLog* log = state.this_case) {
      Capture(log->report, kReportCapture, log->report_length, buffer, count);
    } else {
      SweepLog& sweep = *state.setup.sweep;
      Capture(sweep.report, kReportCapture, sweep.report_length, buffer, count);
    }
    // The full count is returned even when Capture had no room for all of it, so that a caller
    // that repeats partial writes comes to an end.
    return static_cast<ssize_t>(count);
  }
  const Descriptor descriptor = DescriptorOf(fd);
  if (!descriptor.tracked) {
    CountUntracked();
    return Real().write(fd, buffer, count);
  }
  switch (Begin(CallKind::write, descriptor, fd, count)) {
    case Fault::kNone:
      return End(Real().write(fd, buffer, count));
    case Fault::kShort:
      // The first half really goes out: of 9 bytes, 4 are written. A single byte halves to 0, and
      // then no call is made at all.
      return End(count / 2 == 0 ? ssize_t{0} : Real().write(fd, buffer, count / 2));
    case Fault::kNoBytes:
      return End(ssize_t{0});
    default:
      return Fail(ssize_t{-1});
  }
}

// A call on a descriptor that either fails with the planned fault or is made:
// lseek, fstat, ftruncate, tcgetattr and the window size.
template <CallKind kKind, typename Function = typename Entry<kKind>::Function>
struct FailOrMake;
template <CallKind kKind, typename Result, typename... Rest>
struct FailOrMake<kKind, Result (*)(int, Rest...)> {
  static Result Call(int fd, Rest... rest) {
    const auto call = RealCall<kKind>();
    // Standard error is a pipe, as a script's is, whatever the tests' own
    // is: the line that ends a failing run is part of every case.
    if constexpr (kKind == CallKind::tcgetattr) {
      if (fd == kReportDescriptor) {
        errno = ENOTTY;
        return Result{-1};
      }
    }
    const Descriptor descriptor = DescriptorOf(fd);
    if (!descriptor.tracked) {
      CountUntracked();
      return call(fd, rest...);
    }
    if (Begin(kKind, descriptor, fd, 0) != Fault::kNone) return Fail(Result{-1});
    const Result result = call(fd, rest...);
    if constexpr (kKind == CallKind::fstat) {
      if (result == 0) current.size = std::get<0>(std::forward_as_tuple(rest...))->st_size;
    }
    return End(result);
  }
};

int FaultingClose(int fd) {
  const Descriptor descriptor = DescriptorOf(fd);
  if (!descriptor.tracked) {
    CountUntracked();
    return Real().close(fd);
  }
  const Fault fault = Begin(CallKind::close, descriptor, fd, 0);
  // Linux releases the descriptor even when close reports an error.
  const int result = Real().close(fd);
  // The slot is cleared with or without a fault, because the number is free again and its next
  // user must not be taken for this file.
  if (fd >= 0 && fd < kMaxDescriptors) State().descriptors[fd] = {};
  if (fault != Fault::kNone) return Fail(-1);
  return End(result);
}

int FaultingPoll(pollfd* descriptors, nfds_t count, int timeout_ms) {
  // Only a poll of a single descriptor can be tied to a target. The test of the count also keeps
  // descriptors[0] from being read when there is none.
  const Descriptor descriptor = DescriptorOf(count == 1 ? descriptors[0].fd : -1);
  if (!descriptor.tracked) {
    CountUntracked();
    return Real().poll(descriptors, count, timeout_ms);
  }
  if (Begin(CallKind::poll, descriptor, descriptors[0].fd, 0) != Fault::kNone) return Fail(-1);
  return End(Real().poll(descriptors, count, timeout_ms));
}

int FaultingTcsetattr(int fd, int when, const struct termios* modes) {
  const Descriptor descriptor = DescriptorOf(fd);
  if (!descriptor.tracked) {
    CountUntracked();
    return Real().tcsetattr(fd, when, modes);
  }
  switch (Begin(CallKind::tcsetattr, descriptor, fd, 0)) {
    case Fault::kNone:
      return End(Real().tcsetattr(fd, when, modes));
    case Fault::kDoneThenEio:
      // The new modes do take effect and the caller is still told of a failure, so it cannot
      // conclude from the error that the terminal is unchanged.
      Real().tcsetattr(fd, when, modes);
      return Fail(-1);
    default:
      return Fail(-1);
  }
}

constexpr Descriptor kFolders = {true, Target::kFolder, 0, 0, {}};
constexpr Descriptor kIdentity = {true, Target::kIdentity, 0, 0, {}};
constexpr Descriptor kNothing = {true, Target::kOther, 0, 0, {}};

int FaultingListFolder(int folder, std::vector<std::string>* names) {
  if (Begin(CallKind::list_folder, kFolders, folder, 0, folder) != Fault::kNone) {
    names->clear();
    return Fail(-1);
  }
  return End(Real().list_folder(folder, names));
}

// The look at a message file's name and its removal, which take back an
// empty file the walk could not write to: on the file the name names.
int FaultingFstatat(int folder, const char* name, struct stat* status, int flags) {
  if (Begin(CallKind::fstatat, DescriptorFor(name, 0), folder, 0, folder, name) != Fault::kNone) {
    return Fail(-1);
  }
  const int result = Real().fstatat(folder, name, status, flags);
  if (result == 0) current.size = status->st_size;
  return End(result);
}

int FaultingUnlinkat(int folder, const char* name, int flags) {
  if (Begin(CallKind::unlinkat, DescriptorFor(name, 0), folder, 0, folder, name) != Fault::kNone) {
    return Fail(-1);
  }
  return End(Real().unlinkat(folder, name, flags));
}

// A dry run's question whether a message file could be made.
int FaultingFaccessat(int folder, const char* name, int mode, int flags) {
  if (Begin(CallKind::faccessat, DescriptorFor(name, 0), folder, 0, folder, name) != Fault::kNone) {
    return Fail(-1);
  }
  return End(Real().faccessat(folder, name, mode, flags));
}

ssize_t FaultingReadlinkat(int folder, const char* name, char* buffer, std::size_t size) {
  if (Begin(CallKind::readlinkat, kFolders, folder, size, folder, name) != Fault::kNone) {
    return Fail(ssize_t{-1});
  }
  return End(Real().readlinkat(folder, name, buffer, size));
}

char* FaultingGetcwd(char* buffer, std::size_t size) {
  if (Begin(CallKind::getcwd, kFolders, -1, 0) != Fault::kNone) {
    // Called for its record and errno only; the caller expects a null pointer, not -1.
    Fail(-1);
    return nullptr;
  }
  char* const path = Real().getcwd(buffer, size);
  End(path == nullptr ? -1 : 0);
  return path;
}

// geteuid, getegid and umask cannot fail; they are logged, never faulted.
uid_t LoggedGeteuid() {
  Begin(CallKind::geteuid, kIdentity, -1, 0);
  const uid_t id = Real().geteuid();
  End(static_cast<long>(id));
  return id;
}

gid_t LoggedGetegid() {
  Begin(CallKind::getegid, kIdentity, -1, 0);
  const gid_t id = Real().getegid();
  End(static_cast<long>(id));
  return id;
}

mode_t LoggedUmask(mode_t mask) {
  Begin(CallKind::umask, kNothing, -1, 0);
  const mode_t before = Real().umask(mask);
  End(static_cast<long>(before));
  return before;
}

// A call of the switch for good, which either fails with the planned fault
// or is made.
template <CallKind kKind, typename Function = typename Entry<kKind>::Function>
struct FailOrSwitch;
template <CallKind kKind, typename... Parameters>
struct FailOrSwitch<kKind, int (*)(Parameters...)> {
  static int Call(Parameters... parameters) {
    if (Begin(kKind, kIdentity, -1, 0) != Fault::kNone) return Fail(-1);
    return End(RealCall<kKind>()(parameters...));
  }
};

// The user database's answer, or the planned fault as its error number.
int FaultingGetpwuidR(uid_t user, struct passwd* entry, char* buffer, std::size_t size,
                      struct passwd** found) {
  if (Begin(CallKind::getpwuid_r, kIdentity, -1, 0) != Fault::kNone) {
    *found = nullptr;
    Fail(-1);
    // getpwuid_r returns its error number instead of -1, so the result of Fail is dropped and the
    // number is given back directly.
    return ErrnoOf(current.fault);
  }
  const int error = Real().getpwuid_r(user, entry, buffer, size, found);
  End(error == 0 ? 0 : -1);
  return error;
}

int FaultingGetgrouplist(const char* user, gid_t group, gid_t* groups, int* count) {
  if (Begin(CallKind::getgrouplist, kIdentity, -1, 0) != Fault::kNone) return Fail(-1);
  // The real call also returns -1 when the array is too small and then puts the needed size in
  // count. A planned fault leaves count as it was.
  return End(Real().getgrouplist(user, group, groups, count));
}

// The switch for good is made for the effective ids only: the sweep's own
// work needs root back between the program's calls (AsTheTestsUser in
// case_branches.cpp), and every open the program makes is checked against
// the effective ids alone.
template <CallKind kKind>
int FailOrSwitchForGood(unsigned real, unsigned effective, unsigned saved) {
  static_cast<void>(real);
  static_cast<void>(saved);
  if (Begin(kKind, kIdentity, -1, 0) != Fault::kNone) return Fail(-1);
  // An id of -1 tells setresuid and setresgid to leave that id alone: a request for 1000, 1000,
  // 1000 is made as -1, 1000, -1.
  constexpr auto kUnchanged = static_cast<unsigned>(-1);
  return End(RealCall<kKind>()(kUnchanged, effective, kUnchanged));
}

// An entry that must be given: without a default, a sweep table that leaves
// an entry out does not compile.
template <typename Function>
struct Given {
  // Not explicit, so that a bare function name can initialize an entry of the table.
  constexpr Given(Function given) : function(given) {}
  Function function;
};

struct SweepTable {
#define MIRVAK_GIVEN_ENTRY(name, Wrapper, retry, Result, Parameters) \
  Given<Result(*) Parameters> name;
  MIRVAK_SYSTEM_CALLS(MIRVAK_GIVEN_ENTRY)
#undef MIRVAK_GIVEN_ENTRY
};

// Each entry of the sweep's table by name.
constexpr SweepTable kSweepTable = {
    .openat = FaultingOpenat,
    .read = FaultingRead,
    .pread = FaultingPread,
    .write = FaultingWrite,
    .lseek = FailOrMake<CallKind::lseek>::Call,
    .fstat = FailOrMake<CallKind::fstat>::Call,
    .ftruncate = FailOrMake<CallKind::ftruncate>::Call,
    .close = FaultingClose,
    .poll = FaultingPoll,
    .tcgetattr = FailOrMake<CallKind::tcgetattr>::Call,
    .tcsetattr = FaultingTcsetattr,
    .window_size = FailOrMake<CallKind::window_size>::Call,
    .readlinkat = FaultingReadlinkat,
    .fstatat = FaultingFstatat,
    .unlinkat = FaultingUnlinkat,
    .faccessat = FaultingFaccessat,
    .list_folder = FaultingListFolder,
    .getcwd = FaultingGetcwd,
    .umask = LoggedUmask,
    .geteuid = LoggedGeteuid,
    .getegid = LoggedGetegid,
    .getpwuid_r = FaultingGetpwuidR,
    .getgrouplist = FaultingGetgrouplist,
    .setgroups = FailOrSwitch<CallKind::setgroups>::Call,
    .setresgid = FailOrSwitchForGood<CallKind::setresgid>,
    .setresuid = FailOrSwitchForGood<CallKind::setresuid>,
    .set_not_dumpable = FailOrSwitch<CallKind::set_not_dumpable>::Call,
    .exit_process = EndSweepProcess,
};
constexpr SystemCalls kSweepCalls = {
#define MIRVAK_SWEEP_CALL(name, Wrapper, retry, Result, Parameters) \
  .name = kSweepTable.name.function,
    MIRVAK_SYSTEM_CALLS(MIRVAK_SWEEP_CALL)
#undef MIRVAK_SWEEP_CALL
};

}  // namespace

void InstallSweepCalls(const SweepSetup& setup) {
  SweepState& state = State();
  state.setup = setup;
  state.this_case = nullptr;
  state.calls = 0;
  state.terminal_bytes = 0;
  state.key_bytes_read = 0;
  // No snapshot exists yet, so the folder starts out as changed.
  state.folder_changed = true;
  state.snapshots = 0;
  // Read before the program runs, so these are the modes it finds and not ones it has set.
  tcgetattr(setup.terminal_fd, &state.initial_modes);
  for (Descriptor& descriptor : state.descriptors) descriptor = {};
  Sys() = kSweepCalls;
}

}  // namespace mirvak::faults
