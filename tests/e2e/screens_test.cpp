// The program's screens as a terminal shows them, cell by cell and colour by
// colour: the not-found screen, the ends without a screen, and the broadcast
// screen with its input field.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

// --- The not-found screen ---

struct NotFoundCase {
  const char* name;
  bool directory_in_its_place;
  int exit_status;     // the open's failure number
  const char* reason;  // the system's, on standard error
};

void PrintTo(const NotFoundCase& c, std::ostream* out) {
  *out << c.name;
}

class NotFoundScreen : public ::testing::TestWithParam<NotFoundCase> {};

TEST_P(NotFoundScreen, ShowsTheBannerRuleAndNoticeAndEnds) {
  TempDirectory directory;
  ASSERT_TRUE(directory.WriteFile("mirvak.cfg", "Sysop\r\n[SO]\r\n"));
  if (GetParam().directory_in_its_place) {
    ASSERT_TRUE(directory.MakeDirectory("RENEGADE.DAT"));
  }
  Session session;
  const Result result = RunToEnd(OptionsIn(directory), session);
  const TerminalScreen& screen = session.screen();

  EXPECT_TRUE(RowShows(screen, 1, BannerRow()));
  EXPECT_TRUE(RowShows(screen, 2, RuleRow()));
  EXPECT_TRUE(RowShows(screen, 3, {{"RENEGADE.DAT ", 4}, {"not found. Read the dam docs.", 15}}));
  EXPECT_TRUE(RowsBlankFrom(screen, 4));
  EXPECT_EQ(screen.Cursor().column, 1) << screen.Dump();
  EXPECT_EQ(screen.Cursor().row, 4) << screen.Dump();
  ExpectCleanEnd(result, GetParam().exit_status,
                 "RENEGADE.DAT (" + directory.PathOf("RENEGADE.DAT") + "): " + GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, NotFoundScreen,
    ::testing::Values(NotFoundCase{"Missing", false, 2, "No such file or directory"},
                      NotFoundCase{"DirectoryInItsPlace", true, 5, "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Ends without a screen ---

TEST(NoRoster, EndsOnABlankScreenWithoutAReport) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  ASSERT_EQ(std::remove(directory.PathOf("data/MULTNODE.DAT").c_str()), 0);
  Session session;
  const Result result = RunToEnd(OptionsIn(directory), session);

  EXPECT_TRUE(session.screen().AllBlank()) << session.Dump();
  // The open's failure number: file not found.
  ExpectCleanEnd(result, 2,
                 "data/MULTNODE.DAT (" + directory.PathOf("data/MULTNODE.DAT") +
                     "): No such file or directory");
  EXPECT_TRUE(MessageFiles(directory).empty());
}

struct ShortFileCase {
  const char* name;
  const char* file;
  std::size_t size;
};

void PrintTo(const ShortFileCase& c, std::ostream* out) {
  *out << c.name;
}

class ShortFile : public ::testing::TestWithParam<ShortFileCase> {};

// A file that ends inside a record it must read is failure 100, reported on
// standard error, with the screen blank and the terminal put back.
TEST_P(ShortFile, EndsWithShortReadReport) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  const std::string name = GetParam().file;
  std::string bytes = directory.ReadFile(name);
  bytes.resize(GetParam().size, '\0');
  ASSERT_TRUE(directory.WriteFile(name, bytes));
  Session session;
  const Result result = RunToEnd(OptionsIn(directory), session);

  EXPECT_TRUE(ReportIsFollowedBy(
      result.standard_error, 100,
      "reading " + name + " (" + directory.PathOf(name) + "): a partial record at its end"))
      << "standard error: \"" << Printable(result.standard_error) << "\"";
  EXPECT_TRUE(result.exited && result.exit_status == 100) << DescribeEnd(result);
  EXPECT_TRUE(session.screen().AllBlank()) << session.Dump();
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_TRUE(MessageFiles(directory).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ShortFile,
    ::testing::Values(ShortFileCase{"RosterOfOneRecordAndABit", "data/MULTNODE.DAT", 200},
                      ShortFileCase{"ConfigOneByteShort", "RENEGADE.DAT", 9470}),
    [](const auto& info) { return std::string(info.param.name); });

// With standard error the terminal, the sysop has the report there and
// nothing more: the line for scripts stays out of the screen.
TEST(ShortFileAtATerminal, ShowsTheReportAlone) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  std::string bytes = directory.ReadFile("data/MULTNODE.DAT");
  bytes.resize(200);
  ASSERT_TRUE(directory.WriteFile("data/MULTNODE.DAT", bytes));
  RunOptions options = OptionsIn(directory);
  options.error_to_terminal = true;
  Session session;
  const Result result = RunToEnd(options, session);

  EXPECT_TRUE(result.exited && result.exit_status == 100) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error, "");
  const TerminalScreen& screen = session.screen();
  EXPECT_TRUE(std::regex_match(screen.TextAt(1, 1, 80),
                               std::regex("Runtime error 100 at [0-9A-F]{8} TID=1\\. *")))
      << session.Dump();
  EXPECT_TRUE(RowsBlankFrom(screen, 2)) << session.Dump();
}

// --- The broadcast screen ---

void ExpectBroadcastScreen(const TerminalScreen& screen, const Runs& name, const Look& look = {}) {
  const std::vector<Runs> rows = BroadcastScreenRows(name);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(RowShows(screen, static_cast<int>(i) + 1, rows[i], look));
  }
  EXPECT_TRUE(RowsBlankFrom(screen, 10));
}

struct SenderCase {
  const char* name;
  const char* configured;  // line 1 of mirvak.cfg
  Runs shown;              // how the prompt shows it, with the ". " after it
};

void PrintTo(const SenderCase& c, std::ostream* out) {
  *out << c.name;
}

class BroadcastScreen : public ::testing::TestWithParam<SenderCase> {};

TEST_P(BroadcastScreen, ShowsEveryRowAndWaitsInTheField) {
  TempDirectory directory;
  BbsTree tree;
  tree.sender_name = GetParam().configured;
  ASSERT_TRUE(MakeBbsTree(directory, tree));
  Session session;
  ASSERT_TRUE(StartAtField(session, OptionsIn(directory)));

  ExpectBroadcastScreen(session.screen(), GetParam().shown);
  EXPECT_EQ(session.screen().Cursor().column, 5);
  EXPECT_EQ(session.screen().Cursor().row, 8);

  ASSERT_TRUE(session.Type("\r"));
  ExpectCleanEnd(session.Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, BroadcastScreen,
    ::testing::Values(SenderCase{"PlainName", "Sysop", {{"Sysop. ", 15}}},
                      // The name's own codes colour it and what follows it.
                      SenderCase{"NameWithPipeCodes", "|12Sy|14sop", {{"Sy", 12}, {"sop. ", 14}}}),
    [](const auto& info) { return std::string(info.param.name); });

// On a larger terminal the screen takes the same place, the rest stays blank,
// and the run goes on as on 80x25.
TEST(BroadcastScreenSize, IsTheSameOnA100By30Terminal) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  Session session;
  ASSERT_TRUE(StartAtField(session, OptionsIn(directory, 100, 30)));
  ExpectBroadcastScreen(session.screen(), {{"Sysop. ", 15}});

  ASSERT_TRUE(session.Type("hi\r"));
  const Result result = session.Finish();
  EXPECT_TRUE(RowShows(session.screen(), 9, ConfirmationRow()));
  EXPECT_TRUE(RowsBlankFrom(session.screen(), 10));
  EXPECT_EQ(session.screen().Cursor().column, 1);
  EXPECT_EQ(session.screen().Cursor().row, 10);
  ExpectCleanEnd(result);
  EXPECT_EQ(directory.ReadFile("data/MESSAGE.1"), BroadcastRecord("[SO]", "Sysop", "hi"));
}

// An 8-colour terminal shows the bright colours as bold with colours 0 to 7.
TEST(BroadcastScreenColours, ComeAsBoldPlusColourOnTheLinuxConsole) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.environment["TERM"] = "linux";
  Session session;
  ASSERT_TRUE(StartAtField(session, options));
  ExpectBroadcastScreen(session.screen(), {{"Sysop. ", 15}}, {ColourKind::kEightWithBold});

  ASSERT_TRUE(session.Type("hi\r"));
  const Result result = session.Finish();
  EXPECT_TRUE(RowShows(session.screen(), 9, ConfirmationRow(), {ColourKind::kEightWithBold}));
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
}

}  // namespace
}  // namespace mirvak::e2e
