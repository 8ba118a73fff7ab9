// Every call the program makes through the system-call seam in a whole run,
// made to fail in every way the seam can fail, one run per call and fault,
// and some runs with a second fault where that changes what the first one
// leads to (a second node not reached, an empty file that cannot be taken
// away, the rest of a roster record): each run must end the way the program
// promises for the step that met the fault, leave every file whole and put
// the terminal's modes back. Short tables of representative cases, checked
// against the same sweep, show the rules by example. With MIRVAK_FAULT_OUTCOMES set the test also
// prints the cases by call and outcome.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "faults/expected_outcome.h"
#include "faults/sweep_run.h"
#include "tools/bbs_tree.h"
#include "tools/terminal_screen.h"

namespace mirvak::faults {
namespace {

using testing::ConfigRecord;
using testing::Roster;
using testing::TerminalScreen;

const std::string kName = "Sysop";
// A long prefix. The configuration comes in one read, whose end a second
// read finds.
const std::string kPrefix = "[SO]" + std::string(136, '=');
const std::string kKeys = "hello\r";
const std::string kRecordStart = "\x07|15Mirvak/2 |131.11\xE1%lf";
const std::string kRecordEnd = " :%LF|10*|15 hello%LF";
const std::string kRecordText = kRecordStart + kPrefix + " " + kName + kRecordEnd;
const std::vector<int> kActiveNodes = {1, 3, 4};
// Every tree's roster: four whole records.
const std::vector<unsigned> kRosterMarkers = {1, 0, 1, 1};
const off_t kRosterBytes = static_cast<off_t>(Roster(kRosterMarkers).size());
// No tree has a message file for node 3: the walk makes it.
constexpr int kNodeWithoutFile = 3;

std::string Record(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}

// The BBSs the sweeps run on. Four nodes, 1, 3 and 4 active; node 3 has no
// message file yet, node 2's belongs to an inactive node and must stay as
// it is. In the emulator's tree node 4's file is there but empty, as the
// BBS leaves it once it has shown its records.
enum class Tree {
  kExact,       // every name as the BBS spells it, DataPath a relative folder
  kEmulator,    // laid out as a DOS emulator keeps it: a drive letter, lower case names,
                // an empty message file
  kOthers,      // the data folder belongs to another user (only as root)
  kOthersMain,  // the main folder and all in it belong to another user (only as root)
  kLinks,       // the data folder and RENEGADE.DAT are links
};

struct TreeLayout {
  const char* what;
  SweepFolder folder;
  std::map<int, std::string> message_paths;  // each node's file, in the main folder
  bool names_by_case;
};

TreeLayout LayoutOf(Tree tree) {
  const std::string config = kName + "\r\n" + kPrefix + "\r\n";
  const std::map<int, std::string> exact_paths = {
      {1, "data/MESSAGE.1"}, {2, "data/MESSAGE.2"}, {3, "data/MESSAGE.3"}, {4, "data/MESSAGE.4"}};
  FolderFiles exact = {
      {"mirvak.cfg", config},
      {"RENEGADE.DAT", ConfigRecord("data/")},
      {"data/MULTNODE.DAT", Roster(kRosterMarkers)},
      {exact_paths.at(1), Record("first") + Record("second")},
      {exact_paths.at(2), Record("to an inactive node")},
      {exact_paths.at(4), Record("fourth")},
  };
  switch (tree) {
    case Tree::kExact:
      return {"exact names", {exact, "", "", {}}, exact_paths, false};
    case Tree::kOthers:
      return {"a data folder of another user", {exact, "", "data", {}}, exact_paths, false};
    case Tree::kOthersMain:
      return {"a main folder of another user", {exact, "", ".", {}}, exact_paths, false};
    case Tree::kLinks: {
      // In a main folder only root may change, a run as root follows each
      // link itself: data/ to nodes/, RENEGADE.DAT to conf/RENEGADE.DAT.
      std::map<int, std::string> paths;
      FolderFiles files = {{"mirvak.cfg", config}, {"conf/RENEGADE.DAT", ConfigRecord("data/")}};
      for (const auto& [name, bytes] : exact) {
        if (!name.starts_with("data/")) continue;
        files["nodes/" + name.substr(5)] = bytes;
      }
      for (const auto& [node, path] : exact_paths) paths[node] = "nodes/" + path.substr(5);
      const std::map<std::string, std::string> links = {{"data", "nodes"},
                                                        {"RENEGADE.DAT", "conf/RENEGADE.DAT"}};
      return {"links to the data folder and RENEGADE.DAT", {files, "", "", links}, paths, false};
    }
    case Tree::kEmulator:
      break;
  }
  // The drive is inferred: C: is drive_c, where RG\DATA is found as rg/data.
  const std::map<int, std::string> paths = {
      {1, "data/message.1"}, {2, "data/message.2"}, {3, "data/MESSAGE.3"}, {4, "data/message.4"}};
  FolderFiles files = {
      {"mirvak.cfg", config},
      {"renegade.dat", ConfigRecord("C:\\RG\\DATA\\")},
      {"data/multnode.dat", Roster(kRosterMarkers)},
      {paths.at(1), Record("first") + Record("second")},
      {paths.at(2), Record("to an inactive node")},
      {paths.at(4), ""},
  };
  return {"an emulator's tree", {files, "drive_c/rg", "", {}}, paths, true};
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

const std::string kUnable = "Unable to Modify MESSAGE.";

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

void CheckFiles(const TreeLayout& tree, const Expected& expected, const RunOutput& output,
                Verdict& verdict) {
  const FolderFiles& before = tree.folder.files;
  const std::map<int, std::string>& paths = tree.message_paths;
  std::set<std::string> active_files;
  for (int node : kActiveNodes) active_files.insert(paths.at(node));
  for (const auto& [name, bytes] : output.files) {
    if (before.count(name) == 0 && active_files.count(name) == 0) {
      verdict.damaged = true;
      verdict.problems.push_back("a stray file " + name);
    }
  }
  for (const auto& [name, bytes] : before) {
    if (active_files.count(name) != 0) continue;
    const auto now = output.files.find(name);
    if (now == output.files.end() || now->second != bytes) {
      verdict.damaged = true;
      verdict.problems.push_back(name + " changed");
    }
  }
  std::string first_text;
  for (int node : kActiveNodes) {
    const std::string& name = paths.at(node);
    const auto old_file = before.find(name);
    const std::string old_bytes = old_file == before.end() ? "" : old_file->second;
    const bool existed = old_file != before.end();
    const bool with_record = expected.nodes_with_record.count(node) != 0;
    const bool left_empty = expected.files_left_empty.count(node) != 0;
    const bool removed = expected.files_removed.count(node) != 0;
    const auto now = output.files.find(name);
    if (now == output.files.end()) {
      // What a file held is never taken away; an empty one only after a
      // write to it failed, and one the run did not make is not there.
      if (!old_bytes.empty()) {
        verdict.damaged = true;
        verdict.problems.push_back(name + " is gone");
      } else if (with_record || left_empty || (existed && !removed)) {
        verdict.problems.push_back(name + (existed ? " is gone" : " was not created"));
      }
      continue;
    }
    if (removed) {
      verdict.problems.push_back(name + " was not taken away");
    } else if (!existed && now->second.empty() && !with_record && !left_empty) {
      verdict.problems.push_back(name + " was made and left empty");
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
      shown =
          ScreenShows(screen, active) && ScreenShows(screen, sent) && !ScreenShows(screen, kUnable);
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
      // Under the confirmation, a line for each node not reached and none
      // for the others.
      shown = ScreenShows(screen, sent);
      for (int node : kActiveNodes) {
        const std::vector<int>& missed = expected.nodes_not_reached;
        const bool not_reached = std::find(missed.begin(), missed.end(), node) != missed.end();
        if (ScreenShows(screen, kUnable + std::to_string(node) + "!!") != not_reached) {
          shown = false;
        }
      }
      break;
    default:
      break;
  }
  if (!shown) verdict.problems.push_back("the screen is not the " + OutcomeName(expected.outcome));
}

// The line on standard error of a run that ends on a failure.
const std::string kExplanation = "mirvak: [^\n]+\n";
const std::string kRemoved = "; the empty file is removed\n";

// The line of a walk that could not reach every node: each node and why,
// its file named.
std::string NotReachedLine(const std::vector<int>& nodes) {
  std::string line = "mirvak: not reached: ";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const std::string node = std::to_string(nodes[i]);
    if (i > 0) line += ", ";
    line += "node " + node + " \\([^\n]*MESSAGE\\." + node + "[^\n]*\\)";
  }
  return line + "\n";
}

Verdict Judge(const TreeLayout& tree, const Expected& expected, const RunOutput& output) {
  Verdict verdict;
  if (expected.outcome == Outcome::kNoRule) verdict.problems.push_back("no rule for this call");
  if (!output.exited) {
    verdict.problems.push_back("ended by signal " + std::to_string(output.signal));
  } else if (expected.outcome == Outcome::kFailureReport) {
    const std::regex report("Runtime error " + std::to_string(expected.failure) +
                            " at [0-9A-F]{8} TID=1\\.\r\n" + kExplanation);
    if (output.exit_status != (expected.failure & 0xFF)) {
      verdict.problems.push_back("exit status " + std::to_string(output.exit_status));
    }
    // The report's line says when an empty file the write failed on is gone.
    const bool says_removed = output.error_output.ends_with(kRemoved);
    if (!std::regex_match(output.error_output, report) ||
        says_removed != !expected.files_removed.empty()) {
      verdict.problems.push_back("report \"" + output.error_output + "\"");
    }
  } else {
    if (output.exit_status != (expected.failure & 0xFF)) {
      verdict.problems.push_back("exit status " + std::to_string(output.exit_status));
    }
    // Every run that reaches not every active node says why.
    const bool explained =
        expected.outcome != Outcome::kDelivered && expected.outcome != Outcome::kEndOfInput;
    const std::string line = expected.outcome == Outcome::kUnableToModify
                                 ? NotReachedLine(expected.nodes_not_reached)
                                 : kExplanation;
    if (explained ? !std::regex_match(output.error_output, std::regex(line))
                  : !output.error_output.empty()) {
      verdict.problems.push_back("standard error \"" + output.error_output + "\"");
    }
  }
  if (output.modes_restored != expected.modes_restored) {
    verdict.problems.push_back(output.modes_restored ? "the terminal's modes were restored"
                                                     : "the terminal's modes were not restored");
  }
  CheckFiles(tree, expected, output, verdict);
  CheckScreen(expected, output, verdict);
  return verdict;
}

// Problems of the case's own making: the fault table's, not the program's.
void CheckCase(const CaseLog& log, Verdict& verdict) {
  if (!log.set_up) verdict.problems.push_back("the case did not take over its folder and terminal");
  if (log.faults_applied != log.planned) verdict.problems.push_back("the plan was not applied");
  if (log.terminal_overflowed) verdict.problems.push_back("the terminal output was cut");
  // A second fault meets the call it names.
  if (log.planned > 1) {
    const PlannedFault& second = log.plan[1];
    const int at = second.call - log.plan[0].call;
    const CallRecord* met =
        at > 0 && at < std::min(log.calls, kCaseCalls) ? &log.records[at] : nullptr;
    if (met != nullptr &&
        (met->kind != second.kind || met->target != second.target || met->node != second.node)) {
      verdict.problems.push_back("the second fault met call " + std::to_string(second.call) +
                                 ", a " + CallKindName(met->kind) + ", not the one planned");
    }
  }
}

std::string CallName(CallKind kind, Target target, int node) {
  std::string text = std::string(CallKindName(kind)) + " " + TargetName(target);
  if (target == Target::kMessage) text += "." + std::to_string(node);
  return text;
}

std::string Describe(const CallRecord& call, const CaseLog& log) {
  std::string text = "call " + std::to_string(log.plan[0].call) + " (" +
                     CallName(call.kind, call.target, call.node) + ") with " +
                     FaultName(log.plan[0].fault);
  if (log.planned > 1) {
    const PlannedFault& second = log.plan[1];
    text += std::string(" and ") + FaultName(second.fault) + " on call " +
            std::to_string(second.call) + " (" + CallName(second.kind, second.target, second.node) +
            ")";
  }
  return text;
}

// A second fault for the first call after the first fault of this kind on
// this target.
PlannedFault Later(CallKind kind, Target target, int node, Fault fault) {
  PlannedFault planned;
  planned.fault = fault;
  planned.kind = kind;
  planned.target = target;
  planned.node = node;
  planned.by_kind = true;
  return planned;
}

int NextActiveNode(int node) {
  for (int active : kActiveNodes) {
    if (active > node) return active;
  }
  return 0;
}

// Every fault each call can meet. Then pairs: a message write that stores
// part of its record is also undone under an interrupted lseek, fstat and
// ftruncate; a failed write to the file the walk made meets a failure of
// each step that takes it away; a node that cannot be reached is followed by
// a later one that cannot be either; a roster read that gets one byte meets
// a failure of the read of the rest.
std::vector<PlannedFaults> PlanCases(const CallRecord& call, int number) {
  std::vector<PlannedFaults> plans;
  for (Fault fault : FaultsFor(call)) plans.push_back({{number, fault}});
  const int node = call.node;
  if (call.target == Target::kMessage && call.kind == CallKind::write) {
    const CallKind undo[] = {CallKind::lseek, CallKind::fstat, CallKind::ftruncate};
    for (int step = 1; step <= 3; ++step) {
      PlannedFault interrupted{number + step, Fault::kEintr, undo[step - 1], Target::kMessage,
                               node};
      plans.push_back({{number, Fault::kShort}, interrupted});
    }
    if (node == kNodeWithoutFile) {
      for (CallKind kind : {CallKind::fstat, CallKind::fstatat, CallKind::unlinkat}) {
        CallRecord removal;
        removal.kind = kind;
        removal.target = Target::kMessage;
        removal.node = node;
        for (Fault first : {Fault::kEnospc, Fault::kNoBytes}) {
          for (Fault fault : FaultsFor(removal)) {
            plans.push_back({{number, first}, Later(kind, Target::kMessage, node, fault)});
          }
        }
      }
    }
  }
  const int next = NextActiveNode(node);
  if (call.target == Target::kMessage && next != 0 &&
      (call.kind == CallKind::openat || call.kind == CallKind::fstat)) {
    const Fault first = call.kind == CallKind::openat ? Fault::kEacces : Fault::kEio;
    for (const auto& [kind, fault] :
         {std::pair{CallKind::openat, Fault::kEnoent}, std::pair{CallKind::openat, Fault::kEintr},
          std::pair{CallKind::fstat, Fault::kEio}}) {
      plans.push_back({{number, first}, Later(kind, Target::kMessage, next, fault)});
    }
  }
  if (call.target == Target::kRoster && call.kind == CallKind::pread &&
      call.offset + static_cast<off_t>(call.count) <= kRosterBytes) {
    for (Fault rest : {Fault::kNoBytes, Fault::kEio}) {
      plans.push_back({{number, Fault::kShort}, Later(CallKind::pread, Target::kRoster, 0, rest)});
    }
  }
  return plans;
}

// One sweep per tree, made when a test first needs it: every case of a tree
// branches off its one run.
const Sweep& SweepOf(Tree tree) {
  static std::map<Tree, std::unique_ptr<Sweep>> sweeps;
  std::unique_ptr<Sweep>& sweep = sweeps[tree];
  if (!sweep) sweep = std::make_unique<Sweep>(LayoutOf(tree).folder, kKeys, PlanCases);
  return *sweep;
}

// Only root can give a folder to another user.
bool CanLayOut(Tree tree) {
  return (tree != Tree::kOthers && tree != Tree::kOthersMain) || geteuid() == 0;
}

class FaultInjection : public ::testing::TestWithParam<Tree> {};

TEST_P(FaultInjection, EveryCallOfAWholeRunFailsAsTheProgramPromises) {
  if (!CanLayOut(GetParam())) GTEST_SKIP() << "a folder of another user needs root";
  const TreeLayout tree = LayoutOf(GetParam());
  const Sweep& sweep = SweepOf(GetParam());
  const std::vector<CallRecord> baseline = sweep.Calls();
  ASSERT_FALSE(baseline.empty());
  ASSERT_LT(sweep.log().calls, kMaxLoggedCalls);
  ASSERT_FALSE(sweep.log().cases_overflowed);
  EXPECT_EQ(sweep.log().untracked_calls, 0);
  {
    Expected delivered;
    delivered.outcome = Outcome::kDelivered;
    delivered.nodes_with_record = {kActiveNodes.begin(), kActiveNodes.end()};
    for (const std::string& problem : Judge(tree, delivered, sweep.output()).problems) {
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
    const Expected expected =
        ExpectedOutcome(baseline, {log.plan, log.plan + log.planned}, tree.names_by_case);
    Verdict verdict = Judge(tree, expected, sweep.CaseOutput(i));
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

  std::printf(
      "fault injection on %s: %d calls injected, %d outcomes as specified, %d files "
      "damaged\n",
      tree.what, sweep.cases(), as_specified, damaged);
  if (std::getenv("MIRVAK_FAULT_OUTCOMES") != nullptr) {
    std::printf("  %zu calls in a whole run\n", baseline.size());
    for (std::size_t i = 0; i < baseline.size(); ++i) {
      const CallRecord& record = baseline[i];
      std::printf("  %4zu %-16s %-12s fd %3d folder %4d %-14s = %zd%s%s", i + 1,
                  CallKindName(record.kind), TargetName(record.target), record.fd, record.folder,
                  record.name, record.result, record.error != 0 ? " " : "",
                  record.error != 0 ? std::strerror(record.error) : "");
      if (record.size >= 0) std::printf(", size %lld", static_cast<long long>(record.size));
      std::printf("\n");
    }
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
  // Each tree is laid out so that every way out of the program is met.
  for (Outcome outcome :
       {Outcome::kDelivered, Outcome::kNotFoundScreen, Outcome::kBlankScreen,
        Outcome::kUnableToModify, Outcome::kEndOfInput, Outcome::kFailureReport}) {
    EXPECT_GT(outcomes[OutcomeName(outcome)], 0) << OutcomeName(outcome);
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, FaultInjection,
                         ::testing::Values(Tree::kExact, Tree::kEmulator, Tree::kOthers,
                                           Tree::kOthersMain, Tree::kLinks),
                         [](const ::testing::TestParamInfo<Tree>& info) {
                           switch (info.param) {
                             case Tree::kExact:
                               return "ExactNames";
                             case Tree::kEmulator:
                               return "EmulatorTree";
                             case Tree::kOthers:
                               return "DataFolderOfAnotherUser";
                             case Tree::kOthersMain:
                               return "MainFolderOfAnotherUser";
                             case Tree::kLinks:
                               break;
                           }
                           return "Links";
                         });

// Representative cases, to be read by eye: which call of the run meets which
// fault, and how the run ends. Each row is checked against the rules above
// and against the sweep's own case for that call and fault.
constexpr int kLast = -1;
struct Row {
  const char* call;
  Tree tree;
  CallKind kind;
  Target target;
  int node;  // of a message file, or of the "Unable to Modify" line
  int nth;   // the nth call of this kind on this target in the run, or kLast
  Fault fault;
  Outcome outcome;
  int failure;            // of a failure report or a failed open; the exit status is it mod 256
  std::set<int> records;  // the nodes whose message file gains the record
  std::set<int> gone;     // the nodes whose empty message file is taken away
  std::set<int> empty;    // the nodes whose message file the run made and left empty
  bool modes_restored;
};

using enum Target;
using enum Fault;
using enum Outcome;
using enum Tree;
const std::set<int> kEveryNode = {1, 3, 4};
const std::set<int> kNoNode = {};

const Row kRows[] = {
    // clang-format off
    // call                                     tree         kind                        target       node  nth    fault         outcome          failure  records     gone     empty    modes restored
    {"open of RENEGADE.DAT",                    kExact,      CallKind::openat,           kBbsConfig,  0,    1,     kEacces,      kNotFoundScreen, 5,       kNoNode,    kNoNode, kNoNode, true},
    {"open of MULTNODE.DAT",                    kExact,      CallKind::openat,           kRoster,     0,    1,     kEio,         kBlankScreen,    31,      kNoNode,    kNoNode, kNoNode, true},
    {"the read of mirvak.cfg",                  kExact,      CallKind::pread,            kToolConfig, 0,    1,     kEio,         kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"read of the keys",                        kExact,      CallKind::read,             kTerminal,   0,    1,     kEio,         kEndOfInput,     0,       kNoNode,    kNoNode, kNoNode, true},
    {"creating MESSAGE.3",                      kExact,      CallKind::openat,           kMessage,    3,    kLast, kEacces,      kUnableToModify, 5,       {1, 4},     kNoNode, kNoNode, true},
    {"creating MESSAGE.1",                      kExact,      CallKind::openat,           kMessage,    1,    kLast, kEacces,      kUnableToModify, 5,       {3, 4},     kNoNode, kNoNode, true},
    {"write of the record to MESSAGE.1",        kExact,      CallKind::write,            kMessage,    1,    1,     kEnospc,      kFailureReport,  -112,    kNoNode,    kNoNode, kNoNode, true},
    {"write of the record to MESSAGE.4",        kExact,      CallKind::write,            kMessage,    4,    1,     kShort,       kFailureReport,  101,     {1, 3},     kNoNode, kNoNode, true},
    // A file the walk made, or found empty, and could not write the record
    // to is taken away; what a file held before stays.
    {"write of the record to MESSAGE.3, made",  kExact,      CallKind::write,            kMessage,    3,    1,     kEnospc,      kFailureReport,  -112,    {1},        {3},     kNoNode, true},
    {"write of the record to MESSAGE.3, half",  kExact,      CallKind::write,            kMessage,    3,    1,     kShort,       kFailureReport,  101,     {1},        {3},     kNoNode, true},
    {"write to the empty message.4",            kEmulator,   CallKind::write,            kMessage,    4,    1,     kEio,         kFailureReport,  31,      {1, 3},     {4},     kNoNode, true},
    {"closing MESSAGE.3, its record written",   kExact,      CallKind::close,            kMessage,    3,    1,     kEio,         kFailureReport,  31,      {1, 3},     kNoNode, kNoNode, true},
    // A roster read that fails is reported at once, on the last pass too;
    // one that finds nothing is the roster's end.
    {"the walk reading node 4's record",        kExact,      CallKind::pread,            kRoster,     0,    9,     kEio,         kFailureReport,  31,      {1, 3},     kNoNode, kNoNode, true},
    {"the walk reading past the last record",   kExact,      CallKind::pread,            kRoster,     0,    kLast, kEacces,      kFailureReport,  5,       kEveryNode, kNoNode, kNoNode, true},
    {"the walk finding no node 4",              kExact,      CallKind::pread,            kRoster,     0,    9,     kNoBytes,     kDelivered,      0,       {1, 3},     kNoNode, kNoNode, true},
    {"is the output a terminal",                kExact,      CallKind::tcgetattr,        kTerminal,   0,    1,     kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"size of the terminal",                    kExact,      CallKind::window_size,      kTerminal,   0,    1,     kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"modes before raw mode",                   kExact,      CallKind::tcgetattr,        kTerminal,   0,    2,     kEacces,      kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"entering raw mode",                       kExact,      CallKind::tcsetattr,        kTerminal,   0,    1,     kEio,         kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"entering raw mode, part applied",         kExact,      CallKind::tcsetattr,        kTerminal,   0,    1,     kDoneThenEio, kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"wait for the keys",                       kExact,      CallKind::poll,             kTerminal,   0,    1,     kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"restoring the modes at the end",          kExact,      CallKind::tcsetattr,        kTerminal,   0,    kLast, kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, false},
    {"restoring the modes at the end, applied", kExact,      CallKind::tcsetattr,        kTerminal,   0,    kLast, kDoneThenEio, kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    // The terminal gets one write a frame: before each wait for keys, where
    // its failure is reported, and at the end with the reset, unchecked.
    {"the first frame",                         kExact,      CallKind::write,            kTerminal,   0,    1,     kEio,         kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"the first frame, nothing taken",          kExact,      CallKind::write,            kTerminal,   0,    1,     kNoBytes,     kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"the first frame, half taken",             kExact,      CallKind::write,            kTerminal,   0,    1,     kShort,       kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"the frame of the first key typed",        kExact,      CallKind::write,            kTerminal,   0,    2,     kEnospc,      kFailureReport,  -112,    kNoNode,    kNoNode, kNoNode, true},
    {"the last frame and the reset",            kExact,      CallKind::write,            kTerminal,   0,    kLast, kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    // Every name is walked by handle from the main folder. A folder that
    // cannot be opened or looked at: every file under it fails with that
    // error (a folder held open that "is not there" is an I/O error).
    {"the main folder",                         kExact,      CallKind::openat,           kFolder,     0,    1,     kEacces,      kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"the main folder, gone",                   kExact,      CallKind::openat,           kFolder,     0,    1,     kEnoent,      kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"what the main folder is",                 kExact,      CallKind::fstat,            kFolder,     0,    1,     kEio,         kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"the data folder",                         kExact,      CallKind::openat,           kFolder,     0,    2,     kEacces,      kBlankScreen,    5,       kNoNode,    kNoNode, kNoNode, true},
    {"the data folder, gone",                   kExact,      CallKind::openat,           kFolder,     0,    2,     kEnoent,      kBlankScreen,    2,       kNoNode,    kNoNode, kNoNode, true},
    {"the data folder, a file",                 kExact,      CallKind::openat,           kFolder,     0,    2,     kEnotdir,     kBlankScreen,    3,       kNoNode,    kNoNode, kNoNode, true},
    {"what the data folder is",                 kExact,      CallKind::fstat,            kFolder,     0,    2,     kEnoent,      kBlankScreen,    31,      kNoNode,    kNoNode, kNoNode, true},
    // A failed listing keeps a name as spelled: the file, where the BBS's
    // spelling is the host's. A folder's close at the end is no failure.
    {"listing the main folder",                 kExact,      CallKind::list_folder,      kFolder,     0,    1,     kEacces,      kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"listing the data folder",                 kExact,      CallKind::list_folder,      kFolder,     0,    kLast, kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"closing the main folder at the end",      kExact,      CallKind::close,            kFolder,     0,    kLast, kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    // A message file is looked at before its record: not knowing what it is,
    // it gets none.
    {"what MESSAGE.3 is, just created",         kExact,      CallKind::fstat,            kMessage,    3,    1,     kEio,         kUnableToModify, 31,      {1, 4},     kNoNode, {3},     true},
    {"creating MESSAGE.3, no such folder",      kExact,      CallKind::openat,           kMessage,    3,    1,     kEnoent,      kUnableToModify, 2,       {1, 4},     kNoNode, kNoNode, true},
    // Names found through the drive and their case are lost with a listing.
    // The folder steps look for RG\DATA from rg/ upward: rg/RG (none), up
    // to drive_c/, drive_c/RG (none), drive_c/rg, rg/DATA (none), rg/data.
    {"listing the main folder",                 kEmulator,   CallKind::list_folder,      kFolder,     0,    1,     kEacces,      kNotFoundScreen, 2,       kNoNode,    kNoNode, kNoNode, true},
    {"listing the main folder, gone",           kEmulator,   CallKind::list_folder,      kFolder,     0,    1,     kEnoent,      kNotFoundScreen, 2,       kNoNode,    kNoNode, kNoNode, true},
    {"listing the data folder",                 kEmulator,   CallKind::list_folder,      kFolder,     0,    kLast, kEio,         kBlankScreen,    2,       kNoNode,    kNoNode, kNoNode, true},
    // drive_c/ is listed for RG's other cases: unlisted, RG is missing and
    // the drive is looked for further up; a listing that fails otherwise
    // cannot rule drive_c/ out.
    {"listing drive_c/ for rg, gone",           kEmulator,   CallKind::list_folder,      kFolder,     0,    2,     kEnoent,      kBlankScreen,    2,       kNoNode,    kNoNode, kNoNode, true},
    {"listing drive_c/ for rg",                 kEmulator,   CallKind::list_folder,      kFolder,     0,    2,     kEacces,      kBlankScreen,    5,       kNoNode,    kNoNode, kNoNode, true},
    {"the current directory, for the texts",    kEmulator,   CallKind::getcwd,           kFolder,     0,    1,     kEacces,      kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"opening data, found for DATA",            kEmulator,   CallKind::openat,           kFolder,     0,    7,     kEio,         kBlankScreen,    31,      kNoNode,    kNoNode, kNoNode, true},
    {"opening data, found for DATA, gone",      kEmulator,   CallKind::openat,           kFolder,     0,    7,     kEnoent,      kBlankScreen,    2,       kNoNode,    kNoNode, kNoNode, true},
    {"closing rg/ again, the way to data",      kEmulator,   CallKind::close,            kFolder,     0,    1,     kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    // rg/RG is not there: "no such entry" again, and the search goes up to
    // drive_c/; any other failure ends it in rg/, whose open reports it.
    {"is there rg/RG, no",                      kEmulator,   CallKind::openat,           kFolder,     0,    2,     kEnoent,      kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"is there rg/RG, access denied",           kEmulator,   CallKind::openat,           kFolder,     0,    2,     kEacces,      kBlankScreen,    5,       kNoNode,    kNoNode, kNoNode, true},
    // Going up for drive C:: a folder above that cannot be opened ends the
    // search with its error; none above, and the drive has no folder.
    {"going up to drive_c/",                    kEmulator,   CallKind::openat,           kFolder,     0,    3,     kEacces,      kBlankScreen,    5,       kNoNode,    kNoNode, kNoNode, true},
    {"going up to drive_c/, nothing above",     kEmulator,   CallKind::openat,           kFolder,     0,    3,     kEnoent,      kBlankScreen,    2,       kNoNode,    kNoNode, kNoNode, true},
    {"what drive_c/ is",                        kEmulator,   CallKind::fstat,            kFolder,     0,    2,     kEio,         kBlankScreen,    31,      kNoNode,    kNoNode, kNoNode, true},
    // Run as root, the first folder of another user's on the way makes the
    // run that user for good; any failure of the switch ends the run.
    {"what the data folder is, its owner",      kOthers,     CallKind::fstat,            kFolder,     0,    2,     kEio,         kBlankScreen,    31,      kNoNode,    kNoNode, kNoNode, true},
    {"the owner in the user database",          kOthers,     CallKind::getpwuid_r,       kIdentity,   0,    1,     kEio,         kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"the owner's groups",                      kOthers,     CallKind::getgrouplist,     kIdentity,   0,    1,     kEio,         kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"groups to the owner's for good",          kOthers,     CallKind::setgroups,        kIdentity,   0,    1,     kEperm,       kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"group to the owner's for good",           kOthers,     CallKind::setresgid,        kIdentity,   0,    1,     kEperm,       kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"user to the owner for good",              kOthers,     CallKind::setresuid,        kIdentity,   0,    1,     kEperm,       kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"no longer dumpable",                      kOthers,     CallKind::set_not_dumpable, kIdentity,   0,    1,     kEperm,       kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"the data folder's path, for the texts",   kOthers,     CallKind::getcwd,           kFolder,     0,    1,     kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    // The main folder's owner for the whole run: without the switch, nothing.
    {"what the main folder is, its owner",      kOthersMain, CallKind::fstat,            kFolder,     0,    1,     kEacces,      kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"the main folder's owner in the database", kOthersMain, CallKind::getpwuid_r,       kIdentity,   0,    1,     kEio,         kFailureReport,  31,      kNoNode,    kNoNode, kNoNode, true},
    {"groups to the owner's for good",          kOthersMain, CallKind::setgroups,        kIdentity,   0,    1,     kEperm,       kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"user to the owner for good",              kOthersMain, CallKind::setresuid,        kIdentity,   0,    1,     kEperm,       kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    {"no longer dumpable",                      kOthersMain, CallKind::set_not_dumpable, kIdentity,   0,    1,     kEperm,       kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    // Run as root, links in a folder only root may change are followed by
    // the program: the link read, its target walked like any other way.
    {"opening RENEGADE.DAT, a link",            kLinks,      CallKind::openat,           kBbsConfig,  0,    1,     kEacces,      kNotFoundScreen, 5,       kNoNode,    kNoNode, kNoNode, true},
    {"reading the link RENEGADE.DAT",           kLinks,      CallKind::readlinkat,       kFolder,     0,    1,     kEio,         kNotFoundScreen, 3,       kNoNode,    kNoNode, kNoNode, true},
    {"conf/, on the link's way",                kLinks,      CallKind::openat,           kFolder,     0,    2,     kEnoent,      kNotFoundScreen, 2,       kNoNode,    kNoNode, kNoNode, true},
    {"reading the link data",                   kLinks,      CallKind::readlinkat,       kFolder,     0,    2,     kEacces,      kBlankScreen,    5,       kNoNode,    kNoNode, kNoNode, true},
    {"reading the link data, gone",             kLinks,      CallKind::readlinkat,       kFolder,     0,    2,     kEnoent,      kBlankScreen,    2,       kNoNode,    kNoNode, kNoNode, true},
    {"closing the link data, once looked at",   kLinks,      CallKind::close,            kFolder,     0,    2,     kEio,         kDelivered,      0,       kEveryNode, kNoNode, kNoNode, true},
    {"nodes/, the link's target",               kLinks,      CallKind::openat,           kFolder,     0,    4,     kEnotdir,     kBlankScreen,    3,       kNoNode,    kNoNode, kNoNode, true},
    // Only a regular file is read: not knowing what it is, nothing is.
    {"what RENEGADE.DAT is",                    kExact,      CallKind::fstat,            kBbsConfig,  0,    1,     kEio,         kNotFoundScreen, 31,      kNoNode,    kNoNode, kNoNode, true},
    {"what MULTNODE.DAT is",                    kExact,      CallKind::fstat,            kRoster,     0,    1,     kEio,         kBlankScreen,    31,      kNoNode,    kNoNode, kNoNode, true},
    {"what mirvak.cfg is",                      kExact,      CallKind::fstat,            kToolConfig, 0,    1,     kEacces,      kFailureReport,  5,       kNoNode,    kNoNode, kNoNode, true},
    // clang-format on
};

// Cases with two faults: the first as in a Row, the second on the first
// call after it of this kind on this target.
struct PairRow {
  const char* call;
  Tree tree;
  CallKind kind;
  Target target;
  int node;
  int nth;
  Fault fault;
  CallKind second_kind;
  Target second_target;
  int second_node;
  Fault second_fault;
  Outcome outcome;
  int failure;
  std::vector<int> not_reached;  // the nodes of the "Unable to Modify" lines
  std::set<int> records;
  std::set<int> gone;
  std::set<int> empty;
};

const PairRow kPairRows[] = {
    // clang-format off
    // call                                    tree       kind              target    node nth fault     second kind         target    node fault     outcome          failure not reached records  gone     empty
    // Every node after one that cannot be reached still gets the record;
    // the first failure's number is the exit status.
    {"MESSAGE.1 and MESSAGE.3 not made",       kExact,    CallKind::openat, kMessage, 1,   1,  kEacces,  CallKind::openat,   kMessage, 3,   kEnoent,  kUnableToModify, 5,      {1, 3},     {4},     kNoNode, kNoNode},
    {"MESSAGE.1 not made, MESSAGE.3 unknown",  kExact,    CallKind::openat, kMessage, 1,   1,  kEacces,  CallKind::fstat,    kMessage, 3,   kEio,     kUnableToModify, 5,      {1, 3},     {4},     kNoNode, {3}},
    {"MESSAGE.3 unknown, message.4 not made",  kEmulator, CallKind::fstat,  kMessage, 3,   1,  kEio,     CallKind::openat,   kMessage, 4,   kEnoent,  kUnableToModify, 31,     {3, 4},     {1},     kNoNode, {3}},
    {"MESSAGE.1 not made, MESSAGE.3 retried",  kExact,    CallKind::openat, kMessage, 1,   1,  kEacces,  CallKind::openat,   kMessage, 3,   kEintr,   kUnableToModify, 5,      {1},        {3, 4},  kNoNode, kNoNode},
    // A failure of a step that takes the empty file away leaves it there.
    {"MESSAGE.3 full, its removal refused",    kExact,    CallKind::write,  kMessage, 3,   1,  kEnospc,  CallKind::unlinkat, kMessage, 3,   kEacces,  kFailureReport,  -112,   {},         {1},     kNoNode, {3}},
    {"MESSAGE.3 full, its name not looked at", kExact,    CallKind::write,  kMessage, 3,   1,  kEnospc,  CallKind::fstatat,  kMessage, 3,   kEio,     kFailureReport,  -112,   {},         {1},     kNoNode, {3}},
    {"MESSAGE.3 full, its removal retried",    kExact,    CallKind::write,  kMessage, 3,   1,  kNoBytes, CallKind::unlinkat, kMessage, 3,   kEintr,   kFailureReport,  101,    {},         {1},     {3},     kNoNode},
    // The rest of a roster record that finds nothing is a record cut short.
    {"node 4's record cut short in the walk",  kExact,    CallKind::pread,  kRoster,  0,   9,  kShort,   CallKind::pread,    kRoster,  0,   kNoBytes, kFailureReport,  100,    {},         {1, 3},  kNoNode, kNoNode},
    {"node 1's record cut short in the count", kExact,    CallKind::pread,  kRoster,  0,   1,  kShort,   CallKind::pread,    kRoster,  0,   kNoBytes, kFailureReport,  100,    {},         kNoNode, kNoNode, kNoNode},
    {"the rest of node 4's record fails",      kExact,    CallKind::pread,  kRoster,  0,   9,  kShort,   CallKind::pread,    kRoster,  0,   kEio,     kFailureReport,  31,     {},         {1, 3},  kNoNode, kNoNode},
    // clang-format on
};

// The 1-based number of the nth call of this kind on this target (and node)
// in the run without faults; 0 if none.
int CallNumber(const std::vector<CallRecord>& baseline, CallKind kind, Target target, int node,
               int nth) {
  int seen = 0;
  int number = 0;
  for (std::size_t i = 0; i < baseline.size(); ++i) {
    const CallRecord& call = baseline[i];
    if (call.kind != kind || call.target != target) continue;
    if (target == kMessage && call.node != node) continue;
    number = static_cast<int>(i) + 1;
    if (++seen == nth) return number;
  }
  return nth == kLast ? number : 0;
}

// Checks the listed outcome against the rules and against the sweep's own
// case for the plan.
void CheckListed(const TreeLayout& tree, const Sweep& sweep, const PlannedFaults& plan,
                 Expected listed) {
  const std::vector<CallRecord> baseline = sweep.Calls();
  const Expected derived = ExpectedOutcome(baseline, plan, tree.names_by_case);
  // Whether the terminal shows the screen at all (and not a transcript or
  // a screen with a lost write) is the rules' to say.
  listed.screen_intact = derived.screen_intact;
  EXPECT_EQ(OutcomeName(derived.outcome), OutcomeName(listed.outcome)) << "the rules differ";
  EXPECT_EQ(derived.failure, listed.failure) << "the rules differ";
  EXPECT_EQ(derived.nodes_not_reached, listed.nodes_not_reached) << "the rules differ";
  EXPECT_EQ(derived.nodes_with_record, listed.nodes_with_record) << "the rules differ";
  EXPECT_EQ(derived.files_removed, listed.files_removed) << "the rules differ";
  EXPECT_EQ(derived.files_left_empty, listed.files_left_empty) << "the rules differ";
  EXPECT_EQ(derived.modes_restored, listed.modes_restored) << "the rules differ";

  int found = -1;
  for (int i = 0; i < sweep.cases() && found < 0; ++i) {
    const CaseLog& log = sweep.case_log(i);
    if (log.planned != static_cast<int>(plan.size())) continue;
    bool same = true;
    for (std::size_t j = 0; j < plan.size(); ++j) {
      const PlannedFault& planned = log.plan[j];
      same = same && planned.fault == plan[j].fault &&
             (j == 0 ? planned.call == plan[0].call
                     : planned.kind == plan[j].kind && planned.target == plan[j].target &&
                           planned.node == plan[j].node);
    }
    if (same) found = i;
  }
  ASSERT_GE(found, 0) << "the sweep has no such case";
  Verdict verdict = Judge(tree, listed, sweep.CaseOutput(found));
  CheckCase(sweep.case_log(found), verdict);
  for (const std::string& problem : verdict.problems) ADD_FAILURE() << problem;
}

TEST(FaultInjectionCases, RepresentativeCasesEndAsListed) {
  for (const Row& row : kRows) {
    if (!CanLayOut(row.tree)) continue;
    const TreeLayout tree = LayoutOf(row.tree);
    SCOPED_TRACE(std::string(row.call) + " on " + tree.what + " with " + FaultName(row.fault));
    const Sweep& sweep = SweepOf(row.tree);
    const int number = CallNumber(sweep.Calls(), row.kind, row.target, row.node, row.nth);
    ASSERT_NE(number, 0) << "no such call in the run";

    Expected listed;
    listed.outcome = row.outcome;
    listed.failure = row.failure;
    if (row.outcome == kUnableToModify) listed.nodes_not_reached = {row.node};
    listed.nodes_with_record = row.records;
    listed.files_removed = row.gone;
    listed.files_left_empty = row.empty;
    listed.modes_restored = row.modes_restored;
    CheckListed(tree, sweep, {{number, row.fault}}, listed);
  }
}

TEST(FaultInjectionCases, RepresentativePairsEndAsListed) {
  for (const PairRow& row : kPairRows) {
    if (!CanLayOut(row.tree)) continue;
    const TreeLayout tree = LayoutOf(row.tree);
    SCOPED_TRACE(std::string(row.call) + " on " + tree.what);
    const Sweep& sweep = SweepOf(row.tree);
    const int number = CallNumber(sweep.Calls(), row.kind, row.target, row.node, row.nth);
    ASSERT_NE(number, 0) << "no such call in the run";
    PlannedFault second;
    second.fault = row.second_fault;
    second.kind = row.second_kind;
    second.target = row.second_target;
    second.node = row.second_node;
    second.by_kind = true;

    Expected listed;
    listed.outcome = row.outcome;
    listed.failure = row.failure;
    listed.nodes_not_reached = row.not_reached;
    listed.nodes_with_record = row.records;
    listed.files_removed = row.gone;
    listed.files_left_empty = row.empty;
    CheckListed(tree, sweep, {{number, row.fault}, second}, listed);
  }
}

}  // namespace
}  // namespace mirvak::faults
