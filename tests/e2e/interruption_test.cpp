// Signals and keys that could stop the run while it waits in the input field,
// and runs whose standard input or output is not the terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

class AtTheField : public WaitingAtTheField {
 protected:
  void SetUp() override {
    WaitingAtTheField::SetUp();
    // Something typed and not sent, which an interruption must not send.
    if (!HasFatalFailure()) TypeAndSettle("abc");
  }

  // The terminal as the program found it, the screen as it was, the cursor
  // at the start of the row below the box (what the shell prints next gets
  // a row of its own), and nothing sent.
  void ExpectAllLeftAlone(const Result& result) {
    EXPECT_TRUE(result.modes_restored) << result.modes_difference;
    EXPECT_TRUE(AttributesResetAtTheEnd(result.output_bytes));
    EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow("abc")));
    EXPECT_TRUE(RowsBlankFrom(session_.screen(), 9));
    EXPECT_EQ(session_.screen().Cursor().row, 9) << session_.Dump();
    EXPECT_EQ(session_.screen().Cursor().column, 1) << session_.Dump();
    EXPECT_TRUE(MessageFiles(directory_).empty());
  }
};

struct KillCase {
  const char* name;
  const char* typed;  // the keys, or null to send the signal with kill
  int signal_number;
};

void PrintTo(const KillCase& c, std::ostream* out) {
  *out << c.name;
}

class KilledAtTheField : public AtTheField, public ::testing::WithParamInterface<KillCase> {};

// The platform's end for the signal, and all else left alone.
TEST_P(KilledAtTheField, DiesOfTheSignalLeavingTheTerminalAndTheNodesAlone) {
  const KillCase& kill_case = GetParam();
  if (kill_case.typed != nullptr) {
    ASSERT_TRUE(session_.Type(kill_case.typed)) << session_.Dump();
  } else {
    ASSERT_TRUE(session_.Signal(kill_case.signal_number));
  }
  const Result result = session_.Finish();

  EXPECT_TRUE(result.signaled && result.signal == kill_case.signal_number) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error, "") << Printable(result.standard_error);
  // The signal's ending is the last thing written, on xterm-256color: CAN,
  // sgr0, then the cursor to row 1 and eight line feeds down to row 9.
  const std::string ending = "\x18\x1b(B\x1b[m\x1b[1;1H" + std::string(8, '\n');
  EXPECT_TRUE(result.output_bytes.ends_with(ending))
      << "output ends \"" << Printable(result.output_bytes.substr(result.output_bytes.size() - 30))
      << "\"";
  ExpectAllLeftAlone(result);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, KilledAtTheField,
    ::testing::Values(KillCase{"CtrlC", "\x03", SIGINT}, KillCase{"CtrlBackslash", "\x1c", SIGQUIT},
                      KillCase{"Interrupt", nullptr, SIGINT}, KillCase{"Term", nullptr, SIGTERM},
                      KillCase{"Hangup", nullptr, SIGHUP}, KillCase{"Quit", nullptr, SIGQUIT}),
    [](const auto& info) { return std::string(info.param.name); });

// A processor fault takes the fault report's road: the console is put back
// as a signal puts it back, before the report, which so stands on a row of
// its own below the screen.
TEST_F(AtTheField, AFaultLeavesTheCursorBelowTheScreen) {
  ASSERT_TRUE(session_.Signal(SIGSEGV));
  const Result result = session_.Finish();

  EXPECT_TRUE(result.exited && result.exit_status == 216) << DescribeEnd(result);
  ExpectAllLeftAlone(result);
}

// Ctrl-Z must not stop the program (that would leave the terminal raw under
// the shell): it is a key like any control key, and does nothing.
TEST_F(AtTheField, CtrlZIsAnIgnoredKey) {
  const std::string before = session_.output_bytes();
  // Settling needs the program to read the byte and wait again: a stopped
  // program does neither.
  TypeAndSettle("\x1a");
  EXPECT_EQ(Printable(session_.output_bytes().substr(before.size())), "");
  TypeAndSettle("d");
  EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow("abcd")));
  ASSERT_TRUE(session_.Type("\r"));
  ExpectCleanEnd(session_.Finish());
  ExpectSentToNodes134(directory_, "abcd");
}

// A new terminal size does not change the screen the program works on: on
// 8 rows the confirmation would scroll the banner away.
TEST_F(AtTheField, KeepsTheScreenSizeFoundAtStartWhenTheTerminalIsResized) {
  const std::string before = session_.output_bytes();
  ASSERT_TRUE(session_.Resize(40, 8));
  ASSERT_TRUE(session_.WaitUntilIdle()) << session_.Dump();
  EXPECT_EQ(Printable(session_.output_bytes().substr(before.size())), "");
  ASSERT_TRUE(session_.Type("\r"));
  const Result result = session_.Finish();

  EXPECT_TRUE(RowShows(session_.screen(), 1, BannerRow()));
  EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow("abc")));
  EXPECT_TRUE(RowShows(session_.screen(), 9, ConfirmationRow()));
  EXPECT_EQ(session_.screen().Cursor().row, 10) << session_.Dump();
  ExpectCleanEnd(result);
  ExpectSentToNodes134(directory_, "abc");
}

// --- Standard input or output not the terminal ---

class NotATerminal : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(MakeBbsTree(directory_)); }

  TempDirectory directory_;
  Session session_;
};

// As `printf 'hello\r' | mirvak`: the keys come from the pipe, the screen
// goes to the terminal as usual.
TEST_F(NotATerminal, TakesTheKeysFromAPipe) {
  RunOptions options = OptionsIn(directory_);
  options.piped_input = "hello\r";
  const Result result = RunToEnd(options, session_);

  EXPECT_TRUE(RowShows(session_.screen(), 1, BannerRow()));
  EXPECT_TRUE(RowShows(session_.screen(), 2, RuleRow()));
  EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow("hello")));
  EXPECT_TRUE(RowShows(session_.screen(), 9, ConfirmationRow()));
  EXPECT_TRUE(RowsBlankFrom(session_.screen(), 10));
  EXPECT_EQ(session_.screen().Cursor().column, 1) << session_.Dump();
  EXPECT_EQ(session_.screen().Cursor().row, 10) << session_.Dump();
  ExpectCleanEnd(result);
  ExpectSentToNodes134(directory_, "hello");
}

struct KeysCase {
  const char* name;
  bool piped;
};

void PrintTo(const KeysCase& c, std::ostream* out) {
  *out << c.name;
}

class KeysFrom : public NotATerminal, public ::testing::WithParamInterface<KeysCase> {};

// A mirvak.cfg written on Linux, its lines ended by a lone line feed: the
// name ends at it, and the prompt keeps to its row, wherever the keys come
// from.
TEST_P(KeysFrom, ALoneLineFeedEndsTheName) {
  BbsTree tree;
  tree.sender_name = "Sy\nsop";
  ASSERT_TRUE(MakeBbsTree(directory_, tree));
  RunOptions options = OptionsIn(directory_);
  Result result;
  if (GetParam().piped) {
    options.piped_input = "hi\r";
    result = RunToEnd(options, session_);
  } else {
    ASSERT_TRUE(StartAtField(session_, options));
    ASSERT_TRUE(session_.Type("hi\r"));
    result = session_.Finish();
  }

  const TerminalScreen& screen = session_.screen();
  const std::vector<Runs> rows = BroadcastScreenRows({{"Sy. ", 15}});
  for (int row = 1; row <= 7; ++row) EXPECT_TRUE(RowShows(screen, row, rows[row - 1]));
  EXPECT_TRUE(RowShows(screen, 8, FieldRow("hi")));
  EXPECT_TRUE(RowShows(screen, 9, ConfirmationRow()));
  EXPECT_TRUE(RowsBlankFrom(screen, 10));
  ExpectCleanEnd(result);
}

INSTANTIATE_TEST_SUITE_P(NotATerminal, KeysFrom,
                         ::testing::Values(KeysCase{"TheTerminal", false}, KeysCase{"APipe", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvak::e2e
