// What the program promises for a run in which one call through the seam
// fails, or two do: the outcome of the step that made the call, from the
// call alone.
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
  kUnableToModify,  // a message file could be neither opened nor created: the walk goes on, and
                    // the first such open's failure number is the exit status
  kEndOfInput,      // exit 0: the keys ended before Enter
  kFailureReport,   // the standard failure report, and its number as the exit status
  kNoRule,          // a call the rules below do not know: the test is out of date
};

struct Expected {
  Outcome outcome = Outcome::kNoRule;
  // Of a failure report, or of the failed open of the not-found screen, the
  // blank screen and "Unable to Modify"; the exit status is it mod 256.
  int failure = 0;
  // The nodes of the "Unable to Modify MESSAGE.<n>!!" lines, in roster order.
  std::vector<int> nodes_not_reached;
  // The active nodes whose message file gains the broadcast record.
  std::set<int> nodes_with_record;
  // The nodes whose message file, empty when the walk opened it, could not
  // take the record and is taken away: it must be gone, and the report
  // says so.
  std::set<int> files_removed;
  // The nodes whose message file, empty when the walk opened it, stays
  // there empty.
  std::set<int> files_left_empty;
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
// The same for a case's whole plan. A fault after the first is one of these,
// on the call it names (PlannedFault): on a later node's message file after
// an open that failed; on the calls that undo a partial write or take away
// an empty message file after a failed write; on the rest of a roster record
// that a short read left. Any other is kNoRule.
Expected ExpectedOutcome(const std::vector<CallRecord>& baseline, const PlannedFaults& plan,
                         bool names_by_case = false);

// The faults that can be applied to `call`.
std::vector<Fault> FaultsFor(const CallRecord& call);

std::string OutcomeName(Outcome outcome);

}  // namespace mirvak::faults
