// The system-call table of a fault-injection sweep.
//
// The sweep runs the program once without faults. Before each counted call
// (a call on the program's own files, the folders it holds open, its
// terminal, or whom it acts as) it forks one case process per plan the
// planner gives; each case takes over a copy of the folder as it stands,
// with every descriptor the sweep holds (folders too) open on the copy's
// entry at the same number, and a fresh pseudo-terminal in the same modes,
// applies its plan from that call on, and runs to its own end. So every case
// shares the calls before its fault with the sweep, and none repeats them.
//
// The failure report's write on descriptor 2 is neither counted nor faulted:
// it is how a case's outcome is seen, and nothing is left to report its own
// failure to. The table keeps it in the log instead of writing it, so that
// descriptor 2 stays the test's, where a sanitizer's report from any process
// of the sweep shows.
//
// Nor is the end of the process: it is where a case hands in its outcome and
// the sweep waits for its cases (EndSweepProcess), never a call to fault.
#pragma once

#include <map>
#include <string>

#include "faults/call_log.h"

namespace mirvak::faults {

struct SweepSetup {
  SweepLog* sweep = nullptr;
  CaseLog* cases = nullptr;
  int max_cases = 0;
  Planner planner = nullptr;
  // The sweep runs in run_root + "/" + main_folder (or run_root itself when
  // that is empty), an absolute path. Case i runs in the same place under
  // folder_base + std::to_string(i): a copy of the current directory as it
  // stood when the case branched off, taken from a snapshot under
  // snapshot_base, with the folders above it up to its root (empty, as the
  // sweep's are but for the folders on the way). Copies keep every file's
  // owner. The case removes its folder as it ends, after logging the files
  // that differ from `files` (relative to the main folder), its first state.
  std::string run_root;
  std::string main_folder;
  std::string folder_base;
  std::string snapshot_base;
  std::map<std::string, std::string> files;
  // The keys typed on the sweep's terminal: a case that branches before they
  // are read finds the unread ones on its own terminal.
  std::string keys;
  int terminal_fd = -1;
  int parallel_cases = 1;
};

// Installs the table into Sys(); the caller then runs the program.
void InstallSweepCalls(const SweepSetup& setup);

}  // namespace mirvak::faults
