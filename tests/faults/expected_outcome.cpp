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
};

Effect EffectOf(const CallRecord& call, Fault fault) {
  switch (fault) {
    case Fault::kEintr:
      // Every wrapper retries; close is not retried, and its EINTR is no failure.
      return Effect::kNone;
    case Fault::kShort:
      if (call.kind != CallKind::kWrite) return Effect::kNone;  // the readers read on
      return call.count / 2 == 0 ? Effect::kNothingWritten : Effect::kPartWritten;
    case Fault::kNoBytes:
      return call.kind == CallKind::kWrite ? Effect::kNothingWritten : Effect::kEndOfData;
    default:
      return Effect::kError;
  }
}

// The fstat right after an open: the check that the file is no directory,
// which ignores its own failure.
bool IsOpenCheck(const std::vector<CallRecord>& baseline, std::size_t index) {
  return baseline[index].kind == CallKind::kFstat && index > 0 &&
         baseline[index - 1].kind == CallKind::kOpen &&
         baseline[index - 1].result == baseline[index].fd;
}

// Whether the call comes after the keys were read: the delivery walk rather
// than the count.
bool AfterTheKeys(const std::vector<CallRecord>& baseline, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    if (baseline[i].target == Target::kTerminal && baseline[i].kind == CallKind::kRead) return true;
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

// The outcome before the records are reckoned in.
Expected OutcomeOf(const std::vector<CallRecord>& baseline, std::size_t index, Effect effect,
                   int error) {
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
      if (call.kind == CallKind::kOpen) {
        Expected expected = Simple(call.target == Target::kBbsConfig ? Outcome::kNotFoundScreen
                                                                     : Outcome::kBlankScreen);
        expected.failure = failure;
        return expected;
      }
      if (IsOpenCheck(baseline, index)) return Simple(Outcome::kDelivered);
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
      if (call.kind == CallKind::kOpen) {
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
      if (call.kind == CallKind::kRead) return Simple(Outcome::kEndOfInput);
      if (call.kind != CallKind::kWrite) break;
      if (effect == Effect::kPartWritten) return Simple(Outcome::kDelivered);  // written on
      if (call.terminal_write != TerminalWrite::kDrawing) {
        // ClearScreen, MoveCursor and the exit's reset do not check their writes.
        Expected expected = Simple(Outcome::kDelivered);
        expected.screen_intact = false;
        return expected;
      }
      {
        Expected expected = Report(effect == Effect::kNothingWritten ? kGeneralFailure : failure);
        expected.screen_intact = false;
        return expected;
      }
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
      return 5;
    default:
      return 0;
  }
}

Expected ExpectedOutcome(const std::vector<CallRecord>& baseline, int call, Fault fault) {
  const auto index = static_cast<std::size_t>(call - 1);
  if (index >= baseline.size()) return Simple(Outcome::kNoRule);
  Expected expected = OutcomeOf(baseline, index, EffectOf(baseline[index], fault), ErrnoOf(fault));
  // Records are appended in roster order; a run that stops keeps those
  // written before the faulted call.
  const bool stops = expected.outcome == Outcome::kFailureReport ||
                     expected.outcome == Outcome::kUnableToModify || expected.walk_ends_at_call;
  if (expected.outcome == Outcome::kDelivered || stops) {
    for (std::size_t i = 0; i < baseline.size(); ++i) {
      const CallRecord& record = baseline[i];
      if (record.target != Target::kMessage || record.kind != CallKind::kWrite) continue;
      if (!stops || i < index) expected.nodes_with_record.insert(record.node);
    }
  }
  return expected;
}

std::vector<Fault> FaultsFor(CallKind kind) {
  std::vector<Fault> faults = {Fault::kEio, Fault::kEnospc, Fault::kEacces, Fault::kEintr};
  if (kind == CallKind::kRead || kind == CallKind::kPread || kind == CallKind::kWrite) {
    faults.push_back(Fault::kShort);
    faults.push_back(Fault::kNoBytes);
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
