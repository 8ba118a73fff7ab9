// The harness itself, run on small shell programs: what the end-to-end tests
// conclude is only as good as what it reports.
#include "support/pty_harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>

#include "support/pc_colours.h"
#include "support/temp_directory.h"

namespace mirvak::e2e {
namespace {

using testing::TempDirectory;

// Each test's program is a script passed to sh -c, so $$ in it is the pid of the shell itself.
// Tests that need more set the other options on the returned value before the start.
RunOptions Shell(const std::string& script) {
  RunOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

struct ModesCase {
  const char* name;
  const char* script;
  bool restored;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a failing
// parameter.
void PrintTo(const ModesCase& modes_case, std::ostream* out) {
  *out << modes_case.name;
}

class TerminalModes : public ::testing::TestWithParam<ModesCase> {};

TEST_P(TerminalModes, AreComparedWithThoseBeforeTheStart) {
  Session session;
  const Result result = RunToEnd(Shell(GetParam().script), session);
  // Checked first because a script whose stty failed would say nothing about how modes are
  // compared.
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_EQ(result.modes_restored, GetParam().restored) << result.modes_difference;
  // The description must be empty exactly when the modes count as restored, otherwise the message
  // printed above would mislead.
  EXPECT_EQ(result.modes_difference.empty(), GetParam().restored);
}

// OnlyVminChanged alters one control character and no mode flag, so comparing the flags alone
// would miss it. The names become parts of test names and so must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Harness, TerminalModes,
    ::testing::Values(ModesCase{"Untouched", "true", true},
                      ModesCase{"RawThenRestored", "s=$(stty -g); stty raw -echo; stty \"$s\"",
                                true},
                      ModesCase{"LeftRaw", "stty raw -echo", false},
                      ModesCase{"OnlyVminChanged", "stty min 0", false}),
    [](const ::testing::TestParamInfo<ModesCase>& info) { return std::string(info.param.name); });

TEST(Harness, CollectsScreenOutputStandardErrorAndTheSignal) {
  Session session;
  const Result result = RunToEnd(
      Shell("printf '\\033[2;5H\\033[1;37;44mHi'; printf 'oops\\n' >&2; kill -TERM $$"), session);

  EXPECT_TRUE(result.signaled && result.signal == SIGTERM) << DescribeEnd(result);
  // The bare line feed shows that this text did not pass through the terminal, which would have
  // made it CR LF.
  EXPECT_EQ(result.standard_error, "oops\n");
  EXPECT_EQ(result.output_bytes, "\x1b[2;5H\x1b[1;37;44mHi");
  const CellView cell = session.screen().Cell(2, 5);
  EXPECT_EQ(cell.glyph_utf8, "H");
  // ANSI 37 is white, 7, and bold adds 8 to give 15; ANSI 44 is blue, which is 1 on the PC.
  // Background 1 and foreground 15 make 0x1F.
  EXPECT_EQ(PcAttributeOf(cell, BrightColours::kBoldPlusIndex), 0x1F) << DescribeCell(cell);
  // Columns 4 to 7: the text starts at column 5, so a blank stands on either side of it.
  EXPECT_EQ(session.screen().TextAt(2, 4, 4), " Hi ");
  EXPECT_EQ(session.screen().Cursor().column, 7);
  EXPECT_EQ(session.screen().Cursor().row, 2);
}

TEST(Harness, ExitStatusAndPrefillThatTheProgramLeaves) {
  Session session;
  RunOptions options = Shell("printf 'new'; exit 3");
  options.prefill = "old text";
  const Result result = RunToEnd(options, session);
  // A status of 3 cannot be mistaken for a default of 0.
  EXPECT_TRUE(result.exited && result.exit_status == 3) << DescribeEnd(result);
  // The program writes from where the prefill left the cursor.
  EXPECT_EQ(session.screen().TextAt(1, 1, 12), "old textnew ") << session.Dump();
}

TEST(Harness, TypedKeysReachTheProgram) {
  Session session;
  ASSERT_TRUE(session.Start(Shell("printf 'ready'; read line; printf '[%s]' \"$line\"")));
  ASSERT_TRUE(session.WaitForText(1, 1, "ready")) << session.Dump();
  // The terminal turns the carriage return into the line feed that ends read. Its echo also moves
  // the cursor down, which is why the answer is awaited at row 2, column 1.
  ASSERT_TRUE(session.Type("abc\r"));
  ASSERT_TRUE(session.WaitForText(2, 1, "[abc]")) << session.Dump();
  const Result result = session.Finish();
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
}

TEST(Harness, EnvironmentDirectoryAndSizeAreAsAsked) {
  TempDirectory directory;
  Session session;
  RunOptions options = Shell(
      "printf '%s|%s|%s|%s|' \"$TERM\" \"${LANG-unset}\" \"$EXTRA\" \"$HOME\"; pwd; stty size");
  options.working_directory = directory.path();
  options.columns = 100;
  options.rows = 30;
  // The nullopt removes LANG: the script's ${LANG-unset} gives "unset" only for a missing
  // variable, not for an empty one.
  options.environment = {{"TERM", "linux"}, {"LANG", std::nullopt}, {"EXTRA", "x"}};
  const Result result = RunToEnd(options, session);
  // HOME is not among the options, yet it is expected to be the working directory. stty prints
  // rows before columns.
  EXPECT_EQ(result.output_bytes,
            "linux|unset|x|" + directory.path() + "|" + directory.path() + "\r\n30 100\r\n");
}

TEST(Harness, PipedInputAndOutputFileTakeTheTerminalsPlace) {
  TempDirectory directory;
  Session session;
  RunOptions options =
      Shell("[ -t 0 ] || printf 'in:pipe '; [ -t 1 ] || printf 'out:file '; cat; printf '|'");
  options.piped_input = "abc";
  options.output_file = directory.PathOf("out.txt");
  const Result result = RunToEnd(options, session);
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  // The closing bar appears only after cat has met the end of its input, so the pipe must be
  // closed once "abc" is written.
  EXPECT_EQ(directory.ReadFile("out.txt"), "in:pipe out:file abc|");
  EXPECT_EQ(result.output_bytes, "");
}

TEST(Harness, ResizeTellsTheProgram) {
  Session session;
  ASSERT_TRUE(session.Start(
      Shell("trap 'stty size; exit 0' WINCH; printf 'ready'; while :; do sleep 0.01; done")));
  // The script prints this after setting its trap; a resize sent earlier could be lost, since
  // WINCH is ignored by default. The short sleeps matter too, as the shell runs a trap only
  // between commands.
  ASSERT_TRUE(session.WaitForText(1, 1, "ready")) << session.Dump();
  ASSERT_TRUE(session.Resize(40, 8));
  const Result result = session.Finish();
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_EQ(result.output_bytes, "ready8 40\r\n");
}

// A program that never waits for keys is never idle, whatever it is doing.
TEST(Harness, WaitUntilIdleFailsForAProgramThatDoesNotReadTheTerminal) {
  Session session;
  // With exec, sleep takes the shell's place, so no child is left behind when the session ends it.
  ASSERT_TRUE(session.Start(Shell("exec sleep 60")));
  EXPECT_FALSE(session.WaitUntilIdle(std::chrono::milliseconds(200)));
}

TEST(Harness, ProgramThatNeverEndsIsKilledAndFailsTheTest) {
  Session session;
  ASSERT_TRUE(session.Start(Shell("exec sleep 60")));
  Result result;
  // The macro swallows the failure that Finish reports and fails if there is none or its text
  // lacks these words. The nonfatal form may assign to a local variable, which the fatal one may
  // not.
  EXPECT_NONFATAL_FAILURE(result = session.Finish(std::chrono::milliseconds(200)), "did not end");
  EXPECT_TRUE(result.timed_out);
  EXPECT_TRUE(result.signaled && result.signal == SIGKILL) << DescribeEnd(result);
}

}  // namespace
}  // namespace mirvak::e2e
