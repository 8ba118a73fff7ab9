#include "faults/expected_outcome.h"

#include <fcntl.h>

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

Effect EffectOf(const CallRecord& call, Fault fault) {
  switch (fault) {
    case Fault::kEintr:
      // Every wrapper retries; close is not retried, and its EINTR is no failure.
      return Effect::kNone;
    case Fault::kShort:
      if (call.kind != CallKind::write) return Effect::kNone;  // the readers read on
      return call.count / 2 == 0 ? Effect::kNothingWritten : Effect::kPartWritten;
    case Fault::kNoBytes:
      return call.kind == CallKind::write ? Effect::kNothingWritten : Effect::kEndOfData;
    case Fault::kDoneThenEio:
      return Effect::kDoneThenError;
    default:
      return Effect::kError;
  }
}

// The fstat right after an open: the check that the file is a regular one,
// whose failure is the open's.
bool IsOpenCheck(const std::vector<CallRecord>& baseline, std::size_t index) {
  return baseline[index].kind == CallKind::fstat && index > 0 &&
         baseline[index - 1].kind == CallKind::open &&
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

// Whether a file of the BBS's (mirvak.cfg too) was opened before the call:
// a call before any is the run's start, where a run as root looks at the
// main folder and becomes its owner.
bool BeforeAnyBbsOpen(const std::vector<CallRecord>& baseline, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const CallRecord& call = baseline[i];
    if (call.kind == CallKind::open && call.target != Target::kTerminal &&
        call.target != Target::kOther) {
      return false;
    }
  }
  return true;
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

// The next open of one of the BBS's files after `index`: the one a lookup
// at `index` found its name for, or the first delivery after the switch to
// the data folder's owner; baseline.size() when there is none.
std::size_t NextBbsOpen(const std::vector<CallRecord>& baseline, std::size_t index) {
  for (std::size_t i = index + 1; i < baseline.size(); ++i) {
    const CallRecord& call = baseline[i];
    if (call.kind == CallKind::open &&
        (call.target == Target::kBbsConfig || call.target == Target::kRoster ||
         call.target == Target::kMessage)) {
      return i;
    }
  }
  return baseline.size();
}

Expected OutcomeOf(const std::vector<CallRecord>& baseline, std::size_t index, Effect effect,
                   int error, bool names_by_case);

// A failed call that looks names up; it is never reported. A stat or a
// listing that fails with ENOENT or ENOTDIR finds nothing there: a call that
// found nothing in the run without faults finds nothing again. Any other
// failure (and a failed getcwd) ends the search: the rest of the name keeps
// its spelling, and the open it served reports its own error. On a tree
// whose names are found only through their drive and case, either way the
// open then fails as for a missing file (ENOENT); on a tree spelled as the
// BBS spells it, the name as spelled is the file.
Expected LookupOutcome(const std::vector<CallRecord>& baseline, std::size_t index, int error,
                       bool names_by_case) {
  const CallRecord& call = baseline[index];
  // After the keys, the one stat is of the data folder's owner: the
  // deliveries are made as the running user.
  if (call.kind == CallKind::stat && AfterTheKeys(baseline, index)) {
    return Simple(Outcome::kDelivered);
  }
  if (!names_by_case) return Simple(Outcome::kDelivered);
  const bool not_there = error == ENOENT || error == ENOTDIR;
  if (not_there && call.result < 0) return Simple(Outcome::kDelivered);
  const std::size_t open = NextBbsOpen(baseline, index);
  if (open == baseline.size()) return Simple(Outcome::kNoRule);
  return OutcomeOf(baseline, open, Effect::kError, ENOENT, names_by_case);
}

// A failed call of the switch to the data folder's owner: before the
// delivery walk, nothing is delivered, as when the first active node's file
// cannot be opened; on the way back after it, the run goes on to its end.
Expected SwitchOutcome(const std::vector<CallRecord>& baseline, std::size_t index, int error,
                       bool names_by_case) {
  if (baseline[index].kind == CallKind::stat) {
    // A look at a folder's owner and mode. The main folder's decides whom
    // the run acts as: not knowing it ends the run. Not knowing another
    // folder's only means no link is followed there (the walk's: no switch
    // to its owner either), and the trees have no links.
    if (BeforeAnyBbsOpen(baseline, index)) return Report(FailureNumberFor(error));
    return Simple(Outcome::kDelivered);
  }
  // Before the keys, the switch is the run's for good (to the main folder's
  // owner, or RENEGADE.DAT's): the run cannot go on without it.
  if (!AfterTheKeys(baseline, index)) return Report(FailureNumberFor(error));
  const std::size_t open = NextBbsOpen(baseline, index);
  if (open == baseline.size()) return Simple(Outcome::kDelivered);
  return OutcomeOf(baseline, open, Effect::kError, error, names_by_case);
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
        // A text file cannot tell an early end from the real one.
        Expected expected = Simple(Outcome::kDelivered);
        expected.record_may_differ = true;
        return expected;
      }
      return Report(failure);
    case Target::kBbsConfig:
    case Target::kRoster:
      if (call.kind == CallKind::open || IsOpenCheck(baseline, index)) {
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
      if (call.kind == CallKind::open) {
        if ((call.flags & O_CREAT) == 0) return Simple(Outcome::kDelivered);  // then created
        Expected expected = Simple(Outcome::kUnableToModify);
        expected.failure = failure;
        expected.node = call.node;
        return expected;
      }
      if (IsOpenCheck(baseline, index)) return Simple(Outcome::kDelivered);
      if (effect == Effect::kPartWritten || effect == Effect::kNothingWritten) {
        return Report(kShortWrite);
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
      return SwitchOutcome(baseline, index, error, names_by_case);
    case Target::kOther:
      break;
  }
  return Simple(Outcome::kNoRule);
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
      return 3;
    default:
      return 0;
  }
}

Expected ExpectedOutcome(const std::vector<CallRecord>& baseline, int call, Fault fault,
                         bool names_by_case) {
  const auto index = static_cast<std::size_t>(call - 1);
  if (index >= baseline.size()) return Simple(Outcome::kNoRule);
  Expected expected =
      OutcomeOf(baseline, index, EffectOf(baseline[index], fault), ErrnoOf(fault), names_by_case);
  // Records are appended in roster order; a run that stops keeps those
  // written before the faulted call.
  const bool stops = expected.outcome == Outcome::kFailureReport ||
                     expected.outcome == Outcome::kUnableToModify || expected.walk_ends_at_call;
  if (expected.outcome == Outcome::kDelivered || stops) {
    for (std::size_t i = 0; i < baseline.size(); ++i) {
      const CallRecord& record = baseline[i];
      if (record.target != Target::kMessage || record.kind != CallKind::write) continue;
      if (!stops || i < index) expected.nodes_with_record.insert(record.node);
    }
  }
  return expected;
}

std::vector<Fault> FaultsFor(CallKind kind) {
  switch (kind) {
    case CallKind::geteuid:
    case CallKind::getegid:
      return {};  // they cannot fail
    case CallKind::exit_process:
      return {};  // never logged: the end of a process of the sweep
    case CallKind::getgroups:
    case CallKind::setgroups:
    case CallKind::setegid:
    case CallKind::seteuid:
    case CallKind::setresgid:
    case CallKind::setresuid:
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
  std::vector<Fault> faults = {Fault::kEio, Fault::kEnospc, Fault::kEacces, Fault::kEintr};
  if (kind == CallKind::read || kind == CallKind::pread || kind == CallKind::write) {
    faults.push_back(Fault::kShort);
    faults.push_back(Fault::kNoBytes);
  }
  if (kind == CallKind::tcsetattr) faults.push_back(Fault::kDoneThenEio);
  if (kind == CallKind::stat || kind == CallKind::list_folder) {
    // The answers that say a name is not there, which a look takes apart
    // from every other failure.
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
