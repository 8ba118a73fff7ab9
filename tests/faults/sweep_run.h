// Runs a fault-injection sweep over the program's whole main sequence, as
// main() runs it: in a forked process whose current directory is a copy of
// a BBS folder and whose console is a pseudo-terminal with the keys already
// typed. The sweep branches off its cases (faulting_calls.h) and ends after
// the last of them.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "faults/call_log.h"

namespace mirvak::faults {

// Relative path to bytes; folders are made as the paths need them.
using FolderFiles = std::map<std::string, std::string>;

// The user and group of a BBS's own node processes, not root.
inline constexpr uid_t kOtherUser = 65534;
inline constexpr gid_t kOtherGroup = 65534;

// A BBS for a sweep: its files, relative to the main folder, where the
// program runs; the main folder's place in the sweep's folder ("" the folder
// itself), so that the folders above it can be a drive's; a folder
// (relative to the main folder, "" none) that with everything in it belongs
// to kOtherUser and kOtherGroup; and symbolic links, by their path relative
// to the main folder, to the target each holds.
struct SweepFolder {
  FolderFiles files;
  std::string main_folder;
  std::string others_folder;
  std::map<std::string, std::string> links;
};

inline constexpr int kTerminalColumns = 80;
// The screens need 11 rows; the renderer compares every cell after each console
// operation, so a shorter terminal keeps the sweep quick.
inline constexpr int kTerminalRows = 12;

struct RunOutput {
  bool exited = false;
  int exit_status = -1;
  int signal = 0;
  std::string error_output;     // what the run wrote to descriptor 2
  std::string terminal_output;  // what its terminal received, from the start
  // The terminal's modes afterwards equal the ones it had before the run.
  bool modes_restored = false;
  FolderFiles files;  // the main folder's regular files after the run
};

class Sweep {
 public:
  Sweep(const SweepFolder& folder, const std::string& keys, Planner planner);
  ~Sweep();
  Sweep(const Sweep&) = delete;
  Sweep& operator=(const Sweep&) = delete;

  // The run without faults.
  const RunOutput& output() const { return output_; }
  const SweepLog& log() const { return *sweep_log_; }
  std::vector<CallRecord> Calls() const;

  int cases() const { return sweep_log_->cases; }
  const CaseLog& case_log(int index) const { return case_logs_[index]; }
  RunOutput CaseOutput(int index) const;

 private:
  std::string base_;
  FolderFiles first_files_;
  SweepLog* sweep_log_ = nullptr;
  CaseLog* case_logs_ = nullptr;
  RunOutput output_;
};

}  // namespace mirvak::faults
