#include "faults/expected_outcome.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace mirvak::faults {
namespace {

constexpr int kShortRead = 100;
constexpr int kShortWrite = 101;
constexpr int kGeneralFailure = 31;

// What a fault does to the call, before the program sees the result.
enum class Effect {
  kNone,            // the call still does its whole job (retried, or continued)
  kError,           // it fails with the fault's errno
  kEndOfData,       // a read finds no more bytes
  kPartWritten,     // a write stores some of the bytes
  kNothingWritten,  // a write stores none
  kDoneThenError,   // it does its whole job, then fails with the fault's errno
};

Effect EffectOf(CallKind kind, std::size_t count, Fault fault) {
  switch (fault) {
    case Fault::kEintr:
      // Every wrapper retries; close is not retried, and its EINTR is no failure.
      return Effect::kNone;
    case Fault::kShort:
      if (kind != CallKind::write) return Effect::kNone;  // the readers read on
      return count / 2 == 0 ? Effect::kNothingWritten : Effect::kPartWritten;
    case Fault::kNoBytes:
      return kind == CallKind::write ? Effect::kNothingWritten : Effect::kEndOfData;
    case Fault::kDoneThenEio:
      return Effect::kDoneThenError;
    default:
      return Effect::kError;
  }
}

// The fstat right after an open: the check of what was opened (a regular
// file, a folder), whose failure is the open's.
bool IsOpenCheck(const std::vector<CallRecord>& baseline, std::size_t index) {
  return baseline[index].kind == CallKind::fstat && index > 0 &&
         baseline[index - 1].kind == CallKind::openat &&
         baseline[index - 1].result == baseline[index].fd;
}

// Whether the call comes after the keys were read: the delivery walk rather
// than the count.
bool AfterTheKeys(const std::vector<CallRecord>& baseline, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    if (baseline[i].target == Target::kTerminal && baseline[i].kind == CallKind::read) return true;
  }
  return false;
}

// Whether an earlier call of the baseline is of the same kind: the console
// asks whether its output is a terminal and switches to raw mode with the
// first tcgetattr and tcsetattr; a later tcsetattr is the restore at the end.
bool IsFirstOfItsKind(const std::vector<CallRecord>& baseline, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    if (baseline[i].kind == baseline[index].kind) return false;
  }
  return true;
}

// Whether a later call of the baseline on the same target is of the same
// kind: the last write on the terminal is the exit steps' one.
bool IsLastOfItsKind(const std::vector<CallRecord>& baseline, std::size_t index) {
  for (std::size_t i = index + 1; i < baseline.size(); ++i) {
    if (baseline[i].kind == baseline[index].kind && baseline[i].target == baseline[index].target) {
      return false;
    }
  }
  return true;
}

// Whether the message file that the write at `index` appends to was empty
// when the walk opened it (or made it): the look right after its open found
// nothing in it.
bool OpenedEmpty(const std::vector<CallRecord>& baseline, std::size_t index) {
  const CallRecord& write = baseline[index];
  for (std::size_t i = index; i-- > 0;) {
    const CallRecord& call = baseline[i];
    if (call.kind == CallKind::fstat && call.fd == write.fd && IsOpenCheck(baseline, i)) {
      return call.size == 0;
    }
  }
  return false;
}

Expected Report(int failure) {
  Expected expected;
  expected.outcome = Outcome::kFailureReport;
  expected.failure = failure;
  return expected;
}

Expected Simple(Outcome outcome) {
  Expected expected;
  expected.outcome = outcome;
  return expected;
}

bool IsNotThere(int error) {
  return error == ENOENT || error == ENOTDIR;
}

bool IsFileTarget(Target target) {
  return target == Target::kToolConfig || target == Target::kBbsConfig ||
         target == Target::kRoster || target == Target::kMessage;
}

// The first open of a file after `index`. Every look at a folder is made
// for the open that follows it, so that is the first one a failed look can
// change; later opens reuse what it found. `found_by_case`: only the files
// a tree spells otherwise than the BBS does (mirvak.cfg never is).
// baseline.size() when there is none.
std::size_t NextFileOpen(const std::vector<CallRecord>& baseline, std::size_t index,
                         bool found_by_case) {
  for (std::size_t i = index + 1; i < baseline.size(); ++i) {
    const CallRecord& call = baseline[i];
    if (call.kind != CallKind::openat || !IsFileTarget(call.target)) continue;
    if (found_by_case && call.target == Target::kToolConfig) continue;
    return i;
  }
  return baseline.size();
}

Expected OutcomeOf(const std::vector<CallRecord>& baseline, std::size_t index, Effect effect,
                   int error, bool names_by_case);

// What every file under a folder fails to open with when the open of the
// folder, the look at it right after, or the reading of the link it is,
// fails with `error`; 0 when the name is found as without the fault.
int FolderStepError(const std::vector<CallRecord>& baseline, std::size_t index, int error,
                    bool names_by_case) {
  const CallRecord& call = baseline[index];
  // A folder held open cannot vanish: a failed look at it says nothing of
  // its name.
  if (call.kind == CallKind::fstat) return IsNotThere(error) ? EIO : error;
  if (call.result < 0) {
    // The name was not there: a fault that says so again changes nothing;
    // any other ends the search there.
    return IsNotThere(error) && IsNotThere(call.error) ? 0 : error;
  }
  // The current directory and `/` are no names to look for in another case.
  if (call.folder == AT_FDCWD) return IsNotThere(error) ? EIO : error;
  // Not there: the folder's other cases are tried, and these trees have
  // none. A worked-out drive is then looked for further up (`..` too finds
  // nothing above), and not found.
  if (IsNotThere(error)) return names_by_case ? ENOENT : error;
  return error;
}

// Whether the listing at `index` is the first look at its folder's other
// cases for a folder: right after that folder's exact spelling, in the
// folder listed, was not there.
bool ListedForOtherCases(const std::vector<CallRecord>& baseline, std::size_t index) {
  if (index == 0) return false;
  const CallRecord& exact = baseline[index - 1];
  return exact.kind == CallKind::openat && exact.target == Target::kFolder &&
         exact.folder == baseline[index].fd && exact.result < 0 && IsNotThere(exact.error);
}

// A failed call on the folders the names are found in; none is reported
// itself. A folder's open or status that fails makes the open below it fail
// with FolderStepError. A listing that fails leaves a last part as spelled:
// on a tree spelled as the BBS spells it that is the file; on one whose
// names are found only through their case, the next open of such a name
// fails as for a missing file. A listing for a folder's other cases is
// ListedForOtherCases.
Expected LookupOutcome(const std::vector<CallRecord>& baseline, std::size_t index, int error,
                       bool names_by_case) {
  const CallRecord& call = baseline[index];
  switch (call.kind) {
    case CallKind::close:
      // A folder's descriptor is gone either way; nothing depends on it.
    case CallKind::getcwd:
      // The current directory's path is for texts only: every name is
      // walked by handle.
      return Simple(Outcome::kDelivered);
    case CallKind::list_folder: {
      if (ListedForOtherCases(baseline, index)) {
        // Unlisted, the name as spelled is missing, as the exact step
        // found it (and a worked-out drive is looked for further up); a
        // listing that fails otherwise cannot rule the folder out, and the
        // open below it tells that failure.
        const int fails_with = !IsNotThere(error) ? error
                               : names_by_case    ? ENOENT
                                                  : baseline[index - 1].error;
        const std::size_t open = NextFileOpen(baseline, index, false);
        if (open == baseline.size()) return Simple(Outcome::kNoRule);
        return OutcomeOf(baseline, open, Effect::kError, fails_with, names_by_case);
      }
      if (!names_by_case) return Simple(Outcome::kDelivered);
      const std::size_t open = NextFileOpen(baseline, index, true);
      if (open == baseline.size()) return Simple(Outcome::kNoRule);
      return OutcomeOf(baseline, open, Effect::kError, ENOENT, names_by_case);
    }
    case CallKind::readlinkat:
      // The link that is a file's last part (its open without following
      // links found one): not read, it is not followed, and the open fails
      // as for a link refused. Any other link is a folder step of its own.
      if (index > 0 && baseline[index - 1].kind == CallKind::openat &&
          IsFileTarget(baseline[index - 1].target) && baseline[index - 1].error == ELOOP) {
        return OutcomeOf(baseline, index - 1, Effect::kError, ELOOP, names_by_case);
      }
      [[fallthrough]];
    case CallKind::openat:
    case CallKind::fstat: {
      const int fails_with = FolderStepError(baseline, index, error, names_by_case);
      if (fails_with == 0) return Simple(Outcome::kDelivered);
      const std::size_t open = NextFileOpen(baseline, index, false);
      if (open == baseline.size()) return Simple(Outcome::kNoRule);
      return OutcomeOf(baseline, open, Effect::kError, fails_with, names_by_case);
    }
    default:
      return Simple(Outcome::kNoRule);
  }
}

// The outcome before the records are reckoned in.
Expected OutcomeOf(const std::vector<CallRecord>& baseline, std::size_t index, Effect effect,
                   int error, bool names_by_case) {
  const CallRecord& call = baseline[index];
  if (effect == Effect::kNone) return Simple(Outcome::kDelivered);
  const int failure = FailureNumberFor(error);
  switch (call.target) {
    case Target::kToolConfig:
      if (effect == Effect::kEndOfData) {
        // A read that finds nothing is the file's end, whatever size the
        // open saw: the text is what came before it.
        Expected expected = Simple(Outcome::kDelivered);
        expected.record_may_differ = true;
        return expected;
      }
      return Report(failure);
    case Target::kBbsConfig:
    case Target::kRoster:
      if (call.kind == CallKind::openat || IsOpenCheck(baseline, index)) {
        Expected expected = Simple(call.target == Target::kBbsConfig ? Outcome::kNotFoundScreen
                                                                     : Outcome::kBlankScreen);
        expected.failure = failure;
        return expected;
      }
      if (effect == Effect::kEndOfData && call.target == Target::kRoster) {
        // The roster's walks take a read that finds nothing as its end, as a
        // roster shortened to fewer whole records would give: the count shows
        // fewer nodes, the delivery walk stops there.
        Expected expected = Simple(Outcome::kDelivered);
        if (AfterTheKeys(baseline, index)) {
          expected.walk_ends_at_call = true;
        } else {
          expected.screen_intact = false;
        }
        return expected;
      }
      if (effect == Effect::kEndOfData) return Report(kShortRead);
      return Report(failure);
    case Target::kMessage:
      // Opened (or created) and looked at before anything is written: a
      // file the walk cannot tell is a regular one gets no record, and one
      // it made stays as it was made.
      if (call.kind == CallKind::openat || IsOpenCheck(baseline, index)) {
        Expected expected = Simple(Outcome::kUnableToModify);
        expected.failure = failure;
        expected.nodes_not_reached = {call.node};
        if (call.kind == CallKind::fstat && call.size == 0) {
          expected.files_left_empty.insert(call.node);
        }
        return expected;
      }
      if (call.kind == CallKind::write) {
        // A write that stored part of the record is undone; a file that
        // held nothing before it is taken away.
        Expected expected =
            Report(effect == Effect::kPartWritten || effect == Effect::kNothingWritten ? kShortWrite
                                                                                       : failure);
        if (OpenedEmpty(baseline, index)) expected.files_removed.insert(call.node);
        return expected;
      }
      return Report(failure);
    case Target::kTerminal:
      switch (call.kind) {
        case CallKind::read:
          return Simple(Outcome::kEndOfInput);
        case CallKind::poll:
          // A failed wait for keys is left to the read after it.
          return Simple(Outcome::kDelivered);
        case CallKind::window_size:
          // The screen is taken as 80 x 25.
          return Simple(Outcome::kDelivered);
        case CallKind::tcgetattr:
          // The output is written to as a plain transcript, no terminal: the
          // terminal then shows the transcript's lines, not the screen.
          if (IsFirstOfItsKind(baseline, index)) {
            Expected expected = Simple(Outcome::kDelivered);
            expected.screen_intact = false;
            return expected;
          }
          // The switch to raw mode is not made, and the run ends there.
          return Report(failure);
        case CallKind::tcsetattr:
          if (IsFirstOfItsKind(baseline, index)) return Report(failure);
          {
            // The restore at the end: nothing else can be done.
            Expected expected = Simple(Outcome::kDelivered);
            expected.modes_restored = effect == Effect::kDoneThenError;
            return expected;
          }
        default:
          break;
      }
      if (call.kind != CallKind::write) break;
      if (effect == Effect::kPartWritten) return Simple(Outcome::kDelivered);  // written on
      {
        // The exit steps' frame and reset are not checked: the run is
        // ending. Every frame before them is one before a wait for keys
        // (keys read ahead too), whose failure is reported.
        Expected expected =
            IsLastOfItsKind(baseline, index)
                ? Simple(Outcome::kDelivered)
                : Report(effect == Effect::kNothingWritten ? kGeneralFailure : failure);
        expected.screen_intact = false;
        return expected;
      }
    case Target::kFolder:
      return LookupOutcome(baseline, index, error, names_by_case);
    case Target::kIdentity:
      // Half switched, the run must open nothing more: any failure of the
      // switch for good ends it.
      return Report(failure);
    case Target::kOther:
      break;
  }
  return Simple(Outcome::kNoRule);
}

// The first call of the baseline after `index` that `planned` names; its
// size when there is none.
std::size_t NamedCallAfter(const std::vector<CallRecord>& baseline, std::size_t index,
                           const PlannedFault& planned) {
  for (std::size_t i = index + 1; i < baseline.size(); ++i) {
    const CallRecord& call = baseline[i];
    if (call.kind == planned.kind && call.target == planned.target && call.node == planned.node) {
      return i;
    }
  }
  return baseline.size();
}

// Adds the second fault of `plan` to `expected`, the outcome of its first at
// `index`; false when there is no rule for the pair.
bool WithSecondFault(const std::vector<CallRecord>& baseline, std::size_t index,
                     const PlannedFaults& plan, bool names_by_case, Expected& expected) {
  const CallRecord& first = baseline[index];
  const PlannedFault& second = plan[1];
  const bool on_first_file = second.target == first.target && second.node == first.node;
  // The steps after a failed write to a message file: the undo of a part
  // stored (lseek, fstat, ftruncate), then, for a file empty before it, the
  // look at it and its name and the removal (fstat, fstatat, unlinkat).
  if (first.target == Target::kMessage && first.kind == CallKind::write && on_first_file &&
      expected.outcome == Outcome::kFailureReport) {
    const bool undo = plan[0].fault == Fault::kShort && second.kind != CallKind::fstatat &&
                      second.kind != CallKind::unlinkat;
    // Each is retried when interrupted.
    if (second.fault == Fault::kEintr) return true;
    // Any other failure of the removal's steps leaves the file as it is.
    if (undo || expected.files_removed.erase(first.node) == 0) return false;
    expected.files_left_empty.insert(first.node);
    return true;
  }
  // A later node's open, or the look right after it, after a node that could
  // not be reached: that node is not reached either.
  if (expected.outcome == Outcome::kUnableToModify && second.target == Target::kMessage &&
      second.node > first.node &&
      (second.kind == CallKind::openat || second.kind == CallKind::fstat)) {
    const std::size_t later = NamedCallAfter(baseline, index, second);
    if (later == baseline.size()) return false;
    const CallRecord& call = baseline[later];
    const Expected also = OutcomeOf(baseline, later, EffectOf(call.kind, call.count, second.fault),
                                    ErrnoOf(second.fault), names_by_case);
    if (also.outcome == Outcome::kDelivered) return true;
    if (also.outcome != Outcome::kUnableToModify) return false;
    expected.nodes_not_reached.insert(expected.nodes_not_reached.end(),
                                      also.nodes_not_reached.begin(), also.nodes_not_reached.end());
    expected.files_left_empty.insert(also.files_left_empty.begin(), also.files_left_empty.end());
    return true;
  }
  // The rest of a roster record that a read got one byte of: a read that
  // finds no more is a record cut short, failure 100, not the roster's end;
  // one that fails is its failure. Either ends the run at once.
  if (first.target == Target::kRoster && first.kind == CallKind::pread &&
      plan[0].fault == Fault::kShort && first.result == static_cast<ssize_t>(first.count) &&
      on_first_file && second.kind == CallKind::pread) {
    switch (EffectOf(second.kind, first.count - 1, second.fault)) {
      case Effect::kNone:
        return true;
      case Effect::kEndOfData:
        expected = Report(kShortRead);
        return true;
      case Effect::kError:
        expected = Report(FailureNumberFor(ErrnoOf(second.fault)));
        return true;
      default:
        return false;
    }
  }
  return false;
}

}  // namespace

int FailureNumberFor(int error) {
  switch (error) {
    case EIO:
      return 31;
    case ENOSPC:
      return -112;
    case EACCES:
    case EPERM:
      return 5;
    case ENOENT:
      return 2;
    case ENOTDIR:
    case ELOOP:
      return 3;
    default:
      return 0;
  }
}

Expected ExpectedOutcome(const std::vector<CallRecord>& baseline, int call, Fault fault,
                         bool names_by_case) {
  return ExpectedOutcome(baseline, PlannedFaults{{call, fault}}, names_by_case);
}

Expected ExpectedOutcome(const std::vector<CallRecord>& baseline, const PlannedFaults& plan,
                         bool names_by_case) {
  if (plan.empty() || plan.size() > 2) return Simple(Outcome::kNoRule);
  const auto index = static_cast<std::size_t>(plan[0].call - 1);
  if (index >= baseline.size()) return Simple(Outcome::kNoRule);
  const CallRecord& first = baseline[index];
  const Effect effect = EffectOf(first.kind, first.count, plan[0].fault);
  Expected expected = OutcomeOf(baseline, index, effect, ErrnoOf(plan[0].fault), names_by_case);
  if (plan.size() == 2 && !WithSecondFault(baseline, index, plan, names_by_case, expected)) {
    return Simple(Outcome::kNoRule);
  }
  // Records are appended in roster order. A node that cannot be reached
  // gets none, and the walk goes on; a run that stops keeps those written
  // before the faulted call.
  const bool stops = expected.outcome == Outcome::kFailureReport || expected.walk_ends_at_call;
  if (expected.outcome == Outcome::kDelivered || expected.outcome == Outcome::kUnableToModify ||
      stops) {
    const std::vector<int>& missed = expected.nodes_not_reached;
    for (std::size_t i = 0; i < baseline.size(); ++i) {
      const CallRecord& record = baseline[i];
      if (record.target != Target::kMessage || record.kind != CallKind::write) continue;
      if (std::find(missed.begin(), missed.end(), record.node) != missed.end()) continue;
      if (!stops || i < index) expected.nodes_with_record.insert(record.node);
    }
  }
  return expected;
}

std::vector<Fault> FaultsFor(const CallRecord& call) {
  switch (call.kind) {
    case CallKind::geteuid:
    case CallKind::getegid:
    case CallKind::umask:
      return {};  // they cannot fail
    case CallKind::exit_process:
      return {};  // never logged: the end of a process of the sweep
    case CallKind::setgroups:
    case CallKind::setresgid:
    case CallKind::setresuid:
    case CallKind::set_not_dumpable:
      return {Fault::kEperm};  // never interrupted: refused
    case CallKind::getpwuid_r:
    case CallKind::getgrouplist:
      // The user database cannot be read; "no such user" is no failure.
      return {Fault::kEio};
    case CallKind::getcwd:
      return {Fault::kEio, Fault::kEacces};  // never interrupted
    default:
      break;
  }
  const CallKind kind = call.kind;
  std::vector<Fault> faults = {Fault::kEio, Fault::kEnospc, Fault::kEacces, Fault::kEintr};
  if (kind == CallKind::read || kind == CallKind::pread || kind == CallKind::write) {
    faults.push_back(Fault::kShort);
    faults.push_back(Fault::kNoBytes);
  }
  if (kind == CallKind::tcsetattr) faults.push_back(Fault::kDoneThenEio);
  if (kind == CallKind::openat || kind == CallKind::list_folder || kind == CallKind::readlinkat ||
      kind == CallKind::fstatat || kind == CallKind::unlinkat || kind == CallKind::faccessat ||
      (kind == CallKind::fstat && call.target == Target::kFolder)) {
    // The answers that say a name is not there, which a look takes apart
    // from every other failure; of a folder held open, they say nothing.
    faults.push_back(Fault::kEnoent);
    faults.push_back(Fault::kEnotdir);
  }
  return faults;
}

std::string OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDelivered:
      return "delivered";
    case Outcome::kNotFoundScreen:
      return "not-found screen";
    case Outcome::kBlankScreen:
      return "blank screen";
    case Outcome::kUnableToModify:
      return "unable to modify";
    case Outcome::kEndOfInput:
      return "end of input";
    case Outcome::kFailureReport:
      return "failure report";
    case Outcome::kNoRule:
      break;
  }
  return "no rule";
}

}  // namespace mirvak::faults
