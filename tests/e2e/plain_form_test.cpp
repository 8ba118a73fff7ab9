// The plain form on a terminal: where the screen cannot be drawn (no cursor
// addressing, too few columns or rows) the screen's rows come as lines,
// which the terminal wraps, and what the operator types is echoed as typed;
// and with the output elsewhere and the keys from the terminal, the echo
// goes with the output while the terminal keeps its output processing.
#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

std::string Rule() {
  std::string rule;
  for (int i = 0; i < 78; ++i) rule += "─";
  return rule;
}

// The broadcast screen's rows as lines, down to the box's top.
std::vector<std::string> HeadLines() {
  return {" %% Mirvak/2 1.11ß os/2 ---one line to every active node    %%",
          Rule(),
          "--< Active nodes : 3 of 4 node(s)",
          "--< Enter broadcast message Sysop.",
          "",
          "   Pipe & Carrots codes can be used.",
          "┌─ Enter Message"};
}

// `lines` as a terminal of `columns` shows them from its top row: each
// wrapped into rows of that many cells (one code point a cell).
std::vector<std::string> WrappedRows(const std::vector<std::string>& lines, int columns) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    std::string row;
    int cells = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool starts_code_point = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
      if (starts_code_point && cells == columns) {
        rows.push_back(row);
        row.clear();
        cells = 0;
      }
      row += line[i];
      if (starts_code_point) ++cells;
    }
    rows.push_back(row);
  }
  return rows;
}

std::string TrimmedRow(const TerminalScreen& screen, int row) {
  std::string text = screen.RowText(row);
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The terminal shows `lines` from its top row on, each wrapped, and nothing
// below them.
::testing::AssertionResult ShowsLines(const TerminalScreen& screen,
                                      const std::vector<std::string>& lines) {
  const std::vector<std::string> rows = WrappedRows(lines, screen.columns());
  for (int row = 1; row <= screen.rows(); ++row) {
    std::string want = row <= static_cast<int>(rows.size()) ? rows[row - 1] : "";
    want.erase(want.find_last_not_of(' ') + 1);
    if (TrimmedRow(screen, row) != want) {
      return ::testing::AssertionFailure() << "row " << row << " is \"" << TrimmedRow(screen, row)
                                           << "\", not \"" << want << "\"\n"
                                           << screen.Dump();
    }
  }
  return ::testing::AssertionSuccess();
}

// The last row `lines` take on the terminal.
int LastRow(const TerminalScreen& screen, const std::vector<std::string>& lines) {
  return static_cast<int>(WrappedRows(lines, screen.columns()).size());
}

std::vector<std::string> With(std::vector<std::string> lines,
                              const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

struct PlainCase {
  const char* name;
  const char* term;
  int columns;
  int rows;
};

void PrintTo(const PlainCase& c, std::ostream* out) {
  *out << c.name;
}

class PlainForm : public ::testing::TestWithParam<PlainCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeBbsTree(directory_));
    RunOptions options = OptionsIn(directory_, GetParam().columns, GetParam().rows);
    options.environment["TERM"] = GetParam().term;
    // Nothing is cleared in the plain form: start on a blank terminal.
    options.prefill.clear();
    ASSERT_TRUE(session_.Start(options));
    ASSERT_TRUE(session_.WaitUntilIdle()) << session_.Dump();
  }

  void TypeAndSettle(const std::string& keys) {
    ASSERT_TRUE(session_.Type(keys)) << session_.Dump();
    ASSERT_TRUE(session_.WaitUntilIdle()) << session_.Dump();
  }

  TempDirectory directory_;
  Session session_;
};

// Every row readable in order; the typed text shows as it is typed, and
// Backspace takes it off the terminal; Enter closes the field's row.
TEST_P(PlainForm, ShowsTheRowsInOrderAndEchoesTheKeys) {
  const TerminalScreen& screen = session_.screen();
  EXPECT_TRUE(ShowsLines(screen, With(HeadLines(), {"└> ("})));

  TypeAndSettle("helo");
  EXPECT_TRUE(ShowsLines(screen, With(HeadLines(), {"└> (helo"})));
  TypeAndSettle("\x7f");
  const std::vector<std::string> erased = With(HeadLines(), {"└> (hel"});
  EXPECT_TRUE(ShowsLines(screen, erased));
  EXPECT_EQ(screen.Cursor().row, LastRow(screen, erased)) << screen.Dump();
  EXPECT_EQ(screen.Cursor().column, 8) << screen.Dump();

  ASSERT_TRUE(session_.Type("lo\r"));
  const Result result = session_.Finish();
  const std::vector<std::string> sent = With(HeadLines(), {"└> (hello)", "(Message sent)"});
  EXPECT_TRUE(ShowsLines(screen, sent));
  EXPECT_EQ(screen.Cursor().row, LastRow(screen, sent) + 1) << screen.Dump();
  EXPECT_EQ(screen.Cursor().column, 1) << screen.Dump();
  EXPECT_EQ(result.output_bytes.find('\x1b'), std::string::npos) << Printable(result.output_bytes);
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error, "") << Printable(result.standard_error);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  ExpectSentToNodes134(directory_, "hello");
}

INSTANTIATE_TEST_SUITE_P(Terminals, PlainForm,
                         ::testing::Values(PlainCase{"Dumb", "dumb", 80, 25},
                                           PlainCase{"Narrow", "xterm-256color", 60, 20},
                                           PlainCase{"OneColumnShort", "xterm-256color", 79, 25},
                                           PlainCase{"OneRowShort", "xterm-256color", 80, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Cut short by a signal at the field, the plain form ends the begun line:
// what the shell prints next stands on a row of its own.
TEST_P(PlainForm, ASignalEndsTheBegunLine) {
  TypeAndSettle("ab");
  ASSERT_TRUE(session_.Signal(SIGTERM));
  const Result result = session_.Finish();

  const std::vector<std::string> lines = With(HeadLines(), {"└> (ab"});
  EXPECT_TRUE(ShowsLines(session_.screen(), lines));
  EXPECT_EQ(session_.screen().Cursor().row, LastRow(session_.screen(), lines) + 1)
      << session_.Dump();
  EXPECT_EQ(session_.screen().Cursor().column, 1) << session_.Dump();
  EXPECT_TRUE(result.signaled && result.signal == SIGTERM) << DescribeEnd(result);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_TRUE(MessageFiles(directory_).empty());
}

// The least terminal the screen needs: 80 columns and 11 rows, the box
// and the lines that follow it drawn without a scroll.
TEST(LeastTerminal, GetsTheScreen) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  Session session;
  ASSERT_TRUE(StartAtField(session, OptionsIn(directory, 80, 11)));
  const std::vector<Runs> rows = BroadcastScreenRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(RowShows(session.screen(), static_cast<int>(i) + 1, rows[i]));
  }
  ASSERT_TRUE(session.Type("hi\r"));
  const Result result = session.Finish();
  EXPECT_TRUE(RowShows(session.screen(), 8, FieldRow("hi")));
  EXPECT_TRUE(RowShows(session.screen(), 9, ConfirmationRow()));
  EXPECT_EQ(session.screen().Cursor().row, 10) << session.Dump();
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
}

// As `mirvak | cat`: the keys come from the terminal, the output goes
// through a pipe to a program that writes it to the same terminal. The
// transcript's line ends are line feeds, which only output processing turns
// into new rows from column 1: the keyboard's terminal keeps it. The echo
// goes with the output.
TEST(OutputThroughAPipe, KeepsTheTerminalsOutputProcessingAndEchoesThere) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.prefill.clear();
  options.program = "/bin/sh";
  options.arguments = {"-c", "\"$0\" | cat", MIRVAK_BINARY};
  Session session;
  ASSERT_TRUE(session.Start(options));
  const TerminalScreen& screen = session.screen();
  const int field_row = static_cast<int>(HeadLines().size()) + 1;
  ASSERT_TRUE(session.WaitForText(field_row, 1, "└> (")) << session.Dump();

  ASSERT_TRUE(session.Type("abc"));
  ASSERT_TRUE(session.WaitForText(field_row, 1, "└> (abc")) << session.Dump();
  ASSERT_TRUE(session.Type("\x7f"));
  ASSERT_TRUE(session.WaitUntil([&](const TerminalScreen& shown) {
    return TrimmedRow(shown, field_row) == "└> (ab";
  })) << session.Dump();
  ASSERT_TRUE(session.Type("\r"));
  const Result result = session.Finish();

  EXPECT_TRUE(ShowsLines(screen, With(HeadLines(), {"└> (ab)", "(Message sent)"})));
  EXPECT_EQ(screen.Cursor().row, field_row + 2) << screen.Dump();
  EXPECT_EQ(screen.Cursor().column, 1) << screen.Dump();
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error, "") << Printable(result.standard_error);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  ExpectSentToNodes134(directory, "ab");
}

}  // namespace
}  // namespace mirvak::e2e
