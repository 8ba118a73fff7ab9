// State shared by the sweep's table (faulting_calls.cpp) and the branching
// of cases (case_branches.cpp). Each process of the sweep has its own copy.
#pragma once

#include <sys/ioctl.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "faults/call_log.h"
#include "faults/faulting_calls.h"

namespace mirvak::faults {

inline constexpr int kMaxDescriptors = 1024;
inline constexpr std::size_t kMaxPath = 256;

struct Descriptor {
  bool tracked = false;
  Target target = Target::kOther;
  int node = 0;
  int flags = 0;
  char path[kMaxPath] = {};  // what it is open on, as the kernel names it
};

struct SweepState {
  SweepSetup setup;
  CaseLog* this_case = nullptr;  // null in the sweep itself
  int calls = 0;
  std::size_t terminal_bytes = 0;  // written to the terminal so far
  std::size_t key_bytes_read = 0;
  struct termios initial_modes {};
  int case_master = -1;     // a case's own pseudo-terminal
  std::string case_root;    // the case's copy of the sweep's folder
  std::string case_folder;  // the main folder in it
  // The folder as it stands, for the cases to copy; taken anew after a call
  // that may have changed a file.
  std::string snapshot;
  int snapshots = 0;
  bool folder_changed = true;
  // The file offsets of the descriptors and the terminal's modes and size,
  // taken before a fork: the sweep changes them as soon as it goes on.
  off_t offsets[kMaxDescriptors] = {};
  struct termios terminal_modes {};
  struct winsize terminal_size {};
  std::vector<std::pair<pid_t, int>> running;  // cases not yet reaped: pid, case
  Descriptor descriptors[kMaxDescriptors];
};

SweepState& State();

// `path` as this process must use it: in a case, a path under the sweep's
// folder names the same file in the case's own copy.
std::string InThisCase(const char* path);

// Forks the cases the planner gives for this call. Returns in the sweep, and
// in each case's process once it has taken over its folder and terminal.
void BranchCases(const CallRecord& call, int number);

// The table's end of the process: a case hands in what its terminal received
// and its files, the sweep waits for its cases; then the real _exit.
[[noreturn]] void EndSweepProcess(int status);

}  // namespace mirvak::faults
