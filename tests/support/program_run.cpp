/*
 * Builds the options for a run and judges what it left behind, on top of the harness's Session. A
 * run goes from OptionsIn to StartAtField, which returns true once the screen matches and the
 * program is idle; a test then types and looks at the results. Both checks that compare the
 * explanation on standard error take its text from ExplanationLine, so the wording is set in one
 * place.
 */
#include "support/program_run.h"

#include <regex>

#include <gtest/gtest.h>

#include <vector>

#include "support/screen_rows.h"

namespace mirvak::e2e {

namespace {

constexpr char kFieldFill[] = "\u2219";  // what code page 437's 0xF9 looks like
constexpr int kFieldLength = 65;

}  // namespace

std::string PrefillText(int columns, int rows) {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    // The letters step by one along rows and columns alike: cell (1,1) holds 'A' + 2 = 'C', and
    // (1,2) and (2,1) both hold 'D'.
    for (int c = 1; c <= columns; ++c) out += static_cast<char>('A' + (r + c) % 26);
    // A line break after the last row would scroll the first one away.
    if (r < rows) out += "\r\n";
  }
  return out + "\x1b[13;40H";
}

RunOptions OptionsIn(const TempDirectory& directory, int columns, int rows) {
  RunOptions options;
  options.working_directory = directory.path();
  options.columns = columns;
  options.rows = rows;
  options.prefill = PrefillText(columns, rows);
  return options;
}

std::string ExplanationLine(std::string_view explained) {
  return "mirvak: " + std::string(explained) + "\n";
}

bool ReportIsFollowedBy(const std::string& standard_error, int failure,
                        std::string_view explained) {
  // The report ends in CR LF but the explanation in LF alone, so the first CR LF is where the two
  // part.
  const std::size_t end = standard_error.find("\r\n");
  if (end == std::string::npos) return false;
  const std::regex report("Runtime error " + std::to_string(failure) + " at [0-9A-F]{8} TID=1\\.");
  return std::regex_match(standard_error.substr(0, end), report) &&
         standard_error.substr(end + 2) == ExplanationLine(explained);
}

void ExpectCleanEnd(const Result& result, int exit_status, std::string_view explained) {
  EXPECT_TRUE(result.exited && result.exit_status == exit_status) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error, explained.empty() ? "" : ExplanationLine(explained))
      << Printable(result.standard_error);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_TRUE(AttributesResetAtTheEnd(result.output_bytes));
}

bool FieldIsWaiting(const TerminalScreen& screen) {
  std::string fill;
  for (int i = 0; i < kFieldLength; ++i) fill += kFieldFill;
  const CursorPosition cursor = screen.Cursor();
  // 65 cells from column 5 are columns 5 to 69.
  return screen.TextAt(8, 5, kFieldLength) == fill && cursor.column == 5 && cursor.row == 8;
}

bool StartAtField(Session& session, const RunOptions& options,
                  const std::function<bool(const TerminalScreen&)>& ready) {
  if (!session.Start(options)) return false;
  // A matching screen does not yet mean that the program reads keys. The idle wait also takes the
  // read count that later waits measure from, so it has to come before any typing.
  if (!session.WaitUntil(ready) || !session.WaitUntilIdle()) {
    ADD_FAILURE() << "the program does not wait in its input field\n" << session.Dump();
    return false;
  }
  return true;
}

void ExpectSentToNodes134(const TempDirectory& directory, const std::string& message) {
  const std::vector<std::string> nodes = {"MESSAGE.1", "MESSAGE.3", "MESSAGE.4"};
  EXPECT_EQ(MessageFiles(directory), nodes);
  const std::string record = BroadcastRecord("[SO]", "Sysop", message);
  for (const std::string& node : nodes) {
    EXPECT_EQ(Printable(directory.ReadFile("data/" + node)), Printable(record)) << node;
  }
}

void WaitingAtTheField::SetUp() {
  ASSERT_TRUE(MakeBbsTree(directory_));
  ASSERT_TRUE(StartAtField(session_, OptionsIn(directory_)));
}

void WaitingAtTheField::TypeAndSettle(const std::string& keys) {
  // Type returns once the terminal has taken the bytes, which can be before the program has acted
  // on them.
  ASSERT_TRUE(session_.Type(keys)) << session_.Dump();
  ASSERT_TRUE(session_.WaitUntilIdle()) << session_.Dump();
}

}  // namespace mirvak::e2e
