// Every call the program makes through the system-call seam in a whole run,
// made to fail in every way the seam can fail, one run per call and fault:
// each run must end the way the program promises for the step that met the
// fault, leave every file whole and put the terminal's modes back.
// With MIRVAK_FAULT_OUTCOMES set it also prints the cases by call and outcome.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "faults/expected_outcome.h"
#include "faults/sweep_run.h"
#include "support/bbs_tree.h"
#include "support/terminal_screen.h"

namespace mirvak::faults {
namespace {

using testing::ConfigRecord;
using testing::Roster;
using testing::TerminalScreen;

const std::string kName = "Sysop";
// Long enough that reading the configuration takes two reads.
const std::string kPrefix = "[SO]" + std::string(136, '=');
const std::string kKeys = "hello\r";
const std::string kRecordStart = "\x07|15Mirvak/2 |131.11\xE1%lf";
const std::string kRecordEnd = " :%LF|10*|15 hello%LF";
const std::string kRecordText = kRecordStart + kPrefix + " " + kName + kRecordEnd;
const std::vector<int> kActiveNodes = {1, 3, 4};

std::string Record(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}

std::string MessagePath(int node) {
  return "data/MESSAGE." + std::to_string(node);
}

// Four nodes, 1, 3 and 4 active; node 3 has no message file yet, node 2's
// belongs to an inactive node and must stay as it is.
FolderFiles BbsFolder() {
  return {
      {"mirvak.cfg", kName + "\r\n" + kPrefix + "\r\n"},
      {"RENEGADE.DAT", ConfigRecord("data/")},
      {"data/MULTNODE.DAT", Roster({1, 0, 1, 1})},
      {MessagePath(1), Record("first") + Record("second")},
      {MessagePath(2), Record("to an inactive node")},
      {MessagePath(4), Record("fourth")},
  };
}

// What follows a file's old bytes: nothing, or exactly one whole record of
// the broadcast (its text is returned in `text`).
enum class Added { kNothing, kOneRecord, kDamage };

Added WhatWasAdded(const std::string& old_bytes, const std::string& now, std::string& text) {
  if (now == old_bytes) return Added::kNothing;
  if (now.compare(0, old_bytes.size(), old_bytes) != 0) return Added::kDamage;
  const std::string added = now.substr(old_bytes.size());
  const auto length = static_cast<unsigned char>(added[0]);
  if (added.size() != 1u + length) return Added::kDamage;
  text = added.substr(1);
  return text.compare(0, kRecordStart.size(), kRecordStart) == 0 ? Added::kOneRecord
                                                                 : Added::kDamage;
}

bool ScreenShows(const TerminalScreen& screen, const std::string& text) {
  for (int row = 1; row <= kTerminalRows; ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

struct Verdict {
  std::vector<std::string> problems;
  bool damaged = false;
};

void CheckFiles(const Expected& expected, const RunOutput& output, Verdict& verdict) {
  const FolderFiles before = BbsFolder();
  for (const auto& [name, bytes] : output.files) {
    if (before.count(name) == 0 && name != MessagePath(3)) {
      verdict.damaged = true;
      verdict.problems.push_back("a stray file " + name);
    }
  }
  for (const auto& [name, bytes] : before) {
    const bool is_active_message = name == MessagePath(1) || name == MessagePath(4);
    if (is_active_message) continue;
    const auto now = output.files.find(name);
    if (now == output.files.end() || now->second != bytes) {
      verdict.damaged = true;
      verdict.problems.push_back(name + " changed");
    }
  }
  std::string first_text;
  for (int node : kActiveNodes) {
    const std::string name = MessagePath(node);
    const auto old_file = before.find(name);
    const std::string old_bytes = old_file == before.end() ? "" : old_file->second;
    const auto now = output.files.find(name);
    if (now == output.files.end()) {
      // Only a file that was not there may still be missing.
      if (old_file != before.end()) {
        verdict.damaged = true;
        verdict.problems.push_back(name + " is gone");
      } else if (expected.nodes_with_record.count(node) != 0) {
        verdict.problems.push_back(name + " was not created");
      }
      continue;
    }
    std::string text;
    switch (WhatWasAdded(old_bytes, now->second, text)) {
      case Added::kDamage:
        verdict.damaged = true;
        verdict.problems.push_back(name + " holds neither its old bytes nor one more record");
        continue;
      case Added::kNothing:
        if (expected.nodes_with_record.count(node) != 0) {
          verdict.problems.push_back(name + " did not get the record");
        }
        continue;
      case Added::kOneRecord:
        break;
    }
    if (expected.nodes_with_record.count(node) == 0) {
      verdict.problems.push_back(name + " got a record it should not have");
    } else if (expected.record_may_differ) {
      if (text.size() < kRecordEnd.size() ||
          text.compare(text.size() - kRecordEnd.size(), kRecordEnd.size(), kRecordEnd) != 0) {
        verdict.problems.push_back(name + " got a record with another message");
      }
      if (first_text.empty()) first_text = text;
      if (text != first_text) verdict.problems.push_back(name + " got another record");
    } else if (text != kRecordText) {
      verdict.problems.push_back(name + " got another record");
    }
  }
}

void CheckScreen(const Expected& expected, const RunOutput& output, Verdict& verdict) {
  if (!expected.screen_intact || expected.outcome == Outcome::kFailureReport) return;
  TerminalScreen screen(kTerminalColumns, kTerminalRows);
  screen.Feed(output.terminal_output);
  const std::string active = "Active nodes : 3 of 4 node(s)";
  const std::string sent = "(Message sent)";
  bool shown = true;
  switch (expected.outcome) {
    case Outcome::kDelivered:
      shown = ScreenShows(screen, active) && ScreenShows(screen, sent);
      break;
    case Outcome::kEndOfInput:
      shown = ScreenShows(screen, active) && !ScreenShows(screen, sent);
      break;
    case Outcome::kNotFoundScreen:
      shown = ScreenShows(screen, "RENEGADE.DAT not found. Read the dam docs.");
      break;
    case Outcome::kBlankScreen:
      shown = screen.AllBlank();
      break;
    case Outcome::kUnableToModify:
      shown =
          ScreenShows(screen, "Unable to Modify MESSAGE." + std::to_string(expected.node) + "!!");
      break;
    default:
      break;
  }
  if (!shown) verdict.problems.push_back("the screen is not the " + OutcomeName(expected.outcome));
}

Verdict Judge(const Expected& expected, const RunOutput& output) {
  Verdict verdict;
  if (expected.outcome == Outcome::kNoRule) verdict.problems.push_back("no rule for this call");
  if (!output.exited) {
    verdict.problems.push_back("ended by signal " + std::to_string(output.signal));
  } else if (expected.outcome == Outcome::kFailureReport) {
    const std::regex report("Runtime error " + std::to_string(expected.failure) +
                            " at [0-9A-F]{8} TID=1\\.\r\n");
    if (output.exit_status != (expected.failure & 0xFF)) {
      verdict.problems.push_back("exit status " + std::to_string(output.exit_status));
    }
    if (!std::regex_match(output.error_output, report)) {
      verdict.problems.push_back("report \"" + output.error_output + "\"");
    }
  } else {
    if (output.exit_status != (expected.failure & 0xFF)) {
      verdict.problems.push_back("exit status " + std::to_string(output.exit_status));
    }
    if (!output.error_output.empty()) {
      verdict.problems.push_back("standard error \"" + output.error_output + "\"");
    }
  }
  if (!output.modes_restored) verdict.problems.push_back("the terminal's modes were not restored");
  CheckFiles(expected, output, verdict);
  CheckScreen(expected, output, verdict);
  return verdict;
}

// Problems of the case's own making: the fault table's, not the program's.
void CheckCase(const CaseLog& log, Verdict& verdict) {
  if (!log.set_up) verdict.problems.push_back("the case did not take over its folder and terminal");
  if (log.faults_applied != log.planned) verdict.problems.push_back("the plan was not applied");
  if (log.terminal_overflowed) verdict.problems.push_back("the terminal output was cut");
  // A second fault interrupts one of the calls that undo a partial write.
  if (log.planned > 1) {
    const int undo = log.plan[1].call - log.plan[0].call;
    const CallKind kind = undo < log.calls ? log.records[undo].kind : CallKind::kOpen;
    if (kind != CallKind::kLseek && kind != CallKind::kFstat && kind != CallKind::kFtruncate) {
      verdict.problems.push_back("no undo call " + std::to_string(log.plan[1].call));
    }
  }
}

std::string Describe(const CallRecord& call, const CaseLog& log) {
  std::string text = "call " + std::to_string(log.plan[0].call) + " (" + CallKindName(call.kind) +
                     " " + TargetName(call.target);
  if (call.target == Target::kMessage) text += "." + std::to_string(call.node);
  text += std::string(") with ") + FaultName(log.plan[0].fault);
  if (log.planned > 1) text += " and EINTR on call " + std::to_string(log.plan[1].call);
  return text;
}

// Every fault each call can meet; a message write that stores part of its
// record is also undone under an interrupted lseek, fstat and ftruncate.
std::vector<PlannedFaults> PlanCases(const CallRecord& call, int number) {
  std::vector<PlannedFaults> plans;
  for (Fault fault : FaultsFor(call.kind)) plans.push_back({{number, fault}});
  if (call.target == Target::kMessage && call.kind == CallKind::kWrite) {
    for (int undo = 1; undo <= 3; ++undo) {
      plans.push_back({{number, Fault::kShort}, {number + undo, Fault::kEintr}});
    }
  }
  return plans;
}

TEST(FaultInjection, EveryCallOfAWholeRunFailsAsTheProgramPromises) {
  const Sweep sweep(BbsFolder(), kKeys, PlanCases);
  const std::vector<CallRecord> baseline = sweep.Calls();
  ASSERT_FALSE(baseline.empty());
  ASSERT_LT(sweep.log().calls, kMaxLoggedCalls);
  ASSERT_FALSE(sweep.log().cases_overflowed);
  EXPECT_EQ(sweep.log().untracked_calls, 0);
  {
    Expected delivered;
    delivered.outcome = Outcome::kDelivered;
    delivered.nodes_with_record = {kActiveNodes.begin(), kActiveNodes.end()};
    for (const std::string& problem : Judge(delivered, sweep.output()).problems) {
      ADD_FAILURE() << "without faults: " << problem;
    }
  }

  int as_specified = 0;
  int damaged = 0;
  std::map<std::string, int> outcomes;
  std::map<std::string, std::map<std::string, int>> table;  // call, outcome: cases
  std::vector<std::string> failures;
  for (int i = 0; i < sweep.cases(); ++i) {
    const CaseLog& log = sweep.case_log(i);
    const int call = log.plan[0].call;
    const Expected expected = ExpectedOutcome(baseline, call, log.plan[0].fault);
    Verdict verdict = Judge(expected, sweep.CaseOutput(i));
    CheckCase(log, verdict);
    ++outcomes[OutcomeName(expected.outcome)];
    const CallRecord& faulted = baseline[static_cast<std::size_t>(call - 1)];
    ++table[std::string(TargetName(faulted.target)) + " " + CallKindName(faulted.kind)]
           [OutcomeName(expected.outcome)];
    if (verdict.damaged) ++damaged;
    if (verdict.problems.empty()) {
      ++as_specified;
      continue;
    }
    std::string line = Describe(baseline[static_cast<std::size_t>(call - 1)], log) + ", expected " +
                       OutcomeName(expected.outcome) + ":";
    for (const std::string& problem : verdict.problems) line += " " + problem + ";";
    failures.push_back(line);
  }

  std::printf("fault injection: %d calls injected, %d outcomes as specified, %d files damaged\n",
              sweep.cases(), as_specified, damaged);
  if (std::getenv("MIRVAK_FAULT_OUTCOMES") != nullptr) {
    std::printf("  %zu calls in a whole run\n", baseline.size());
    for (const auto& [name, count] : outcomes) std::printf("  %s: %d\n", name.c_str(), count);
    std::map<std::string, int> calls;
    for (const CallRecord& record : baseline) {
      ++calls[std::string(TargetName(record.target)) + " " + CallKindName(record.kind)];
    }
    for (const auto& [name, row] : table) {
      std::printf("  %-22s %4d calls:", name.c_str(), calls[name]);
      for (const auto& [outcome, count] : row) std::printf(" %s %d,", outcome.c_str(), count);
      std::printf("\n");
    }
  }
  EXPECT_EQ(as_specified, sweep.cases());
  EXPECT_EQ(damaged, 0);
  for (std::size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
  // The folder is laid out so that every way out of the program is met.
  for (Outcome outcome :
       {Outcome::kDelivered, Outcome::kNotFoundScreen, Outcome::kBlankScreen,
        Outcome::kUnableToModify, Outcome::kEndOfInput, Outcome::kFailureReport}) {
    EXPECT_GT(outcomes[OutcomeName(outcome)], 0) << OutcomeName(outcome);
  }
}

}  // namespace
}  // namespace mirvak::faults
