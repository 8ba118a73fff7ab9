// What the program promises for a run in which one call through the seam
// fails: the outcome of the step that made the call, from the call alone.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "faults/call_log.h"

namespace mirvak::faults {

enum class Outcome {
  kDelivered,       // exit 0: "(Message sent)" and a record for every active node
  kNotFoundScreen,  // RENEGADE.DAT could not be opened: the open's failure number as exit status
  kBlankScreen,     // MULTNODE.DAT could not be opened: the same
  kUnableToModify,  // a message file could be neither opened nor created: the same
  kEndOfInput,      // exit 0: the keys ended before Enter
  kFailureReport,   // the standard failure report, and its number as the exit status
  kNoRule,          // a call the rules below do not know: the test is out of date
};

struct Expected {
  Outcome outcome = Outcome::kNoRule;
  // Of a failure report, or of the failed open of the not-found screen, the
  // blank screen and "Unable to Modify"; the exit status is it mod 256.
  int failure = 0;
  int node = 0;  // of "Unable to Modify MESSAGE.<n>!!"
  // The active nodes whose message file gains the broadcast record.
  std::set<int> nodes_with_record;
  // The configuration's text ended early: the record holds a shorter prefix
  // or name than the file does.
  bool record_may_differ = false;
  // Every write that draws reached the terminal, so its screen can be checked.
  bool screen_intact = true;
  // The faulted call ended the delivery walk early but soundly: only the
  // records appended before it are there.
  bool walk_ends_at_call = false;
  // The terminal ends in the modes it had before the run. Only a failed
  // restore at the end leaves it otherwise: nothing else can be done then.
  bool modes_restored = true;
};

// The failure number the program reports for `error`, as the README lists it.
int FailureNumberFor(int error);

// For the run whose call number `call` (1-based, numbered as in `baseline`,
// the log of the run without faults) receives `fault`. `names_by_case`: the
// tree's BBS names are found only through a drive worked out from the main
// folder and through their case (the folders' listings), not as they are
// spelled; a failed listing then leaves the open it served with a name that
// does not exist, and a folder not found leaves the drive without a folder.
Expected ExpectedOutcome(const std::vector<CallRecord>& baseline, int call, Fault fault,
                         bool names_by_case = false);

// The faults that can be applied to `call`.
std::vector<Fault> FaultsFor(const CallRecord& call);

std::string OutcomeName(Outcome outcome);

}  // namespace mirvak::faults
