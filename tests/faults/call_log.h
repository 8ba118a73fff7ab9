// What a fault-injection sweep records about the calls the program makes
// through the system-call seam, and the faults it injects. Everything here
// lives in memory shared between the test and the processes of the sweep.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/system_calls.h"

namespace mirvak::faults {

// One kind for each entry of the system-call table, named as the entry.
enum class CallKind : std::uint8_t {
#define MIRVAK_CALL_KIND(name, Wrapper, retry, Result, Parameters) name,
  MIRVAK_SYSTEM_CALLS(MIRVAK_CALL_KIND)
#undef MIRVAK_CALL_KIND
};

// What a call works on: one of the program's files, or its terminal; the
// folders it finds names in (a folder's open and status, its listing, a
// link in it, the current directory's text); whom it acts as
// (run_identity.h: the user database and the switch for good); or nothing
// the run could fail on (the umask).
enum class Target : std::uint8_t {
  kToolConfig,
  kBbsConfig,
  kRoster,
  kMessage,
  kTerminal,
  kFolder,
  kIdentity,
  kOther
};

enum class Fault : std::uint8_t {
  kNone,
  kEio,
  kEnospc,
  kEacces,
  kEintr,
  kShort,        // a read gets at most one byte; a write stores half the bytes (none of one)
  kNoBytes,      // a read finds the end of the data; a write stores nothing
  kDoneThenEio,  // a tcsetattr sets the modes, then reports EIO (a part applied)
  kEperm,
  kEnoent,   // an open or a look finds no such name
  kEnotdir,  // an open or a look finds a file where a folder should be
};

inline constexpr std::size_t kNameCapture = 24;

struct CallRecord {
  CallKind kind = CallKind::openat;
  Target target = Target::kOther;
  int node = 0;  // of a message file
  int fd = -1;   // the descriptor used, or the one an open returned
  // The folder an openat, readlinkat or listing worked in (AT_FDCWD: the
  // current directory), and the name an openat or readlinkat was given,
  // cut to fit.
  int folder = -1;
  char name[kNameCapture] = {};
  int flags = 0;  // of an openat
  std::size_t count = 0;
  off_t offset = 0;  // of a pread: where it read
  off_t size = -1;   // of an fstat or fstatat that succeeded: the size of what it looked at
  ssize_t result = 0;
  int error = 0;
  Fault fault = Fault::kNone;
};

struct PlannedFault {
  int call = 0;  // 1-based number of the call that receives it
  Fault fault = Fault::kNone;
  // A fault after the first names the call it is meant for, so that the
  // case can tell it met that call. `by_kind`: it goes to the first such
  // call after the first fault (`call` is 0 until then), for a call whose
  // number the first fault changes.
  CallKind kind = CallKind::openat;
  Target target = Target::kOther;
  int node = 0;
  bool by_kind = false;
};
using PlannedFaults = std::vector<PlannedFault>;

// The cases to branch off at a call of the run without faults, each one
// plan; the first fault of each plan is on this call.
using Planner = std::vector<PlannedFaults> (*)(const CallRecord& call, int number);

inline constexpr int kMaxLoggedCalls = 4096;
inline constexpr int kMaxPlannedFaults = 2;
inline constexpr int kCaseCalls = 8;
inline constexpr std::size_t kReportCapture = 1024;
inline constexpr std::size_t kTerminalCapture = 16384;
inline constexpr std::size_t kFilesCapture = 4096;

// The run without faults, from which every case branches.
struct SweepLog {
  int calls = 0;            // counted calls: the program's files and terminal
  int untracked_calls = 0;  // calls on any other descriptor but the failure report's
  int cases = 0;            // cases branched off
  bool cases_overflowed = false;
  std::size_t report_length = 0;
  char report[kReportCapture] = {};
  CallRecord records[kMaxLoggedCalls] = {};
};

// One case: the sweep's run up to the call of its first fault, then the
// case's own process from that call to the end.
struct CaseLog {
  PlannedFault plan[kMaxPlannedFaults] = {};
  int planned = 0;
  int faults_applied = 0;
  int calls = 0;  // made by the case, its first planned call included
  CallRecord records[kCaseCalls] = {};
  bool modes_restored = false;
  bool set_up = false;  // the case's process took over its own folder and terminal
  pid_t pid = -1;
  bool ended = false;
  int wait_status = 0;
  std::size_t report_length = 0;
  char report[kReportCapture] = {};
  // The files of the case's folder that are not as the sweep began: for
  // each, its path, a NUL, its size in decimal ("-" for a file gone), a
  // NUL, and its bytes.
  std::size_t files_length = 0;
  bool files_overflowed = false;
  char files[kFilesCapture] = {};
  // The bytes the sweep had written to the terminal before the case began,
  // and what the case's own terminal received. Last, so that the pages a
  // case leaves unused are never touched.
  std::size_t terminal_offset = 0;
  std::size_t terminal_length = 0;
  bool terminal_overflowed = false;
  char terminal[kTerminalCapture] = {};
};

// The entry's name.
const char* CallKindName(CallKind kind);
const char* TargetName(Target target);
const char* FaultName(Fault fault);
// The errno a fault makes a call fail with; 0 for the short and empty results.
int ErrnoOf(Fault fault);

}  // namespace mirvak::faults
