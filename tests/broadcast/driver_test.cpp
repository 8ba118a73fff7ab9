#include "broadcast/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "broadcast/program_state.h"
#include "console/console.h"
#include "runtime/failure.h"
#include "runtime/system_calls.h"
#include "support/bbs_directory.h"
#include "support/expected_rows.h"
#include "support/temp_directory.h"
#include "support/test_console.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::ActiveNodesRow;
using testing::BannerRow;
using testing::BroadcastScreenRows;
using testing::ConfirmationRow;
using testing::CurrentDirectory;
using testing::FieldRow;
using testing::MakeBbsTree;
using testing::NotFoundRow;
using testing::PipeCodesRow;
using testing::PromptRow;
using testing::RuleRow;
using testing::Runs;
using testing::TempDirectory;
using testing::TestConsole;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeBbsTree(dir));  // four nodes, 1, 3 and 4 active
  }

  // Checks `row` from column 1 against `runs`, and that the rest of it is blank.
  void ExpectRow(int row, const Runs& runs) const {
    int column = 1;
    for (const auto& run : runs) {
      for (char c : run.text) {
        const Cell& cell = CellAt(ConsoleScreen(), column, row);
        EXPECT_EQ(cell.character, static_cast<std::uint8_t>(c))
            << "row " << row << " column " << column;
        if (c != ' ' || run.colour != 0x07) {
          EXPECT_EQ(cell.attribute, run.colour) << "row " << row << " column " << column;
        }
        ++column;
      }
    }
    for (; column <= ConsoleScreen().width; ++column) {
      EXPECT_EQ(CellAt(ConsoleScreen(), column, row).character, ' ')
          << "row " << row << " column " << column;
    }
  }

  // A run sets the umask for the rest of it; here the process runs on.
  struct UsualUmask {
    const mode_t saved = ::umask(022);
    ~UsualUmask() { ::umask(saved); }
  } usual_umask;
  TempDirectory dir{CurrentDirectory::kEnter};
  TestConsole console;
};

TEST_F(DriverTest, DrawsTheBroadcastScreenAndTheEmptyField) {
  console.Type("\r");
  EXPECT_EQ(RunBroadcast(), 0);
  const std::vector<Runs> rows = BroadcastScreenRows();
  for (int row = 1; row <= 9; ++row) ExpectRow(row, rows[row - 1]);
  // An empty message ends the run at once: the cursor stays in the field.
  EXPECT_EQ(ConsoleScreen().cursor_column, 5);
  EXPECT_EQ(ConsoleScreen().cursor_row, 8);
  EXPECT_FALSE(dir.Exists("data/MESSAGE.1"));
}

TEST_F(DriverTest, ConfirmsAndDeliversATypedMessage) {
  console.Type("Hi |12all\r");
  EXPECT_EQ(RunBroadcast(), 0);
  ExpectRow(8, FieldRow("Hi |12all"));
  ExpectRow(9, ConfirmationRow());
  EXPECT_EQ(ConsoleScreen().cursor_column, 1);
  EXPECT_EQ(ConsoleScreen().cursor_row, 10);
  EXPECT_TRUE(dir.Exists("data/MESSAGE.1"));
  EXPECT_FALSE(dir.Exists("data/MESSAGE.2"));
  EXPECT_TRUE(dir.Exists("data/MESSAGE.4"));
}

// The calls of a run in order: what reached the terminal, and the opens of
// message files.
std::vector<std::string> run_calls;

// The confirmation reaches the terminal before the first message file is
// opened: a walk that takes a while shows it.
TEST_F(DriverTest, TheConfirmationShowsBeforeTheWalk) {
  run_calls.clear();
  ScopedSystemCalls calls;
  calls->write = [](int fd, const void* buffer, std::size_t count) {
    const std::string bytes(static_cast<const char*>(buffer), count);
    if (bytes.find("(Message sent)") != std::string::npos) run_calls.push_back("shown");
    return RealSystemCalls().write(fd, buffer, count);
  };
  calls->openat = [](int folder, const char* path, int flags, mode_t mode) {
    if (std::string(path).find("MESSAGE.") != std::string::npos) run_calls.push_back("opened");
    return RealSystemCalls().openat(folder, path, flags, mode);
  };
  console.Type("hello\r");
  const int status = RunBroadcast();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run_calls, (std::vector<std::string>{"shown", "opened", "opened", "opened"}));
}

TEST_F(DriverTest, ShowsTheNotFoundScreenWithoutRenegadeDat) {
  dir.MakeDirectory("elsewhere");
  std::rename(dir.PathOf("RENEGADE.DAT").c_str(), dir.PathOf("elsewhere/RENEGADE.DAT").c_str());
  EXPECT_EQ(RunBroadcast(), 2);  // the open's failure number: file not found
  ExpectRow(1, BannerRow());
  ExpectRow(2, RuleRow());
  ExpectRow(3, NotFoundRow());
  ExpectRow(4, {});
  EXPECT_EQ(ConsoleScreen().cursor_row, 4);
}

TEST_F(DriverTest, EndsOnABlankScreenWithoutARoster) {
  std::remove(dir.PathOf("data/MULTNODE.DAT").c_str());
  EXPECT_EQ(RunBroadcast(), 2);
  for (int row = 1; row <= ConsoleScreen().height; ++row) ExpectRow(row, {});
}

TEST_F(DriverTest, AnEmptyRosterShowsZeroOfZero) {
  dir.WriteFile("data/MULTNODE.DAT", "");
  console.Type("x\r");
  EXPECT_EQ(RunBroadcast(), 0);
  ExpectRow(3, ActiveNodesRow("0", "0"));
  ExpectRow(9, ConfirmationRow());
}

TEST_F(DriverTest, ALongPromptPushesTheRowsDownButTheFieldStaysOnRow8) {
  // 60 visible characters: the prompt row takes two rows.
  dir.WriteFile("mirvak.cfg", "|13" + std::string(60, 'N') + "\r\n");
  console.Type("\r");
  EXPECT_EQ(RunBroadcast(), 0);
  ExpectRow(4, PromptRow({{std::string(52, 'N'), 13}}));
  ExpectRow(5, {{std::string(8, 'N') + ". ", 13}});
  ExpectRow(6, {});
  ExpectRow(7, PipeCodesRow());
  // The box top would be row 8, its bottom row 9; the field still takes
  // columns 5 to 69 of row 8.
  EXPECT_EQ(console.Text(1, 8, 4), "\xDA\xC4 E");
  EXPECT_EQ(console.Text(5, 8, 65), std::string(65, '\xF9'));
  EXPECT_EQ(console.Text(1, 9, 4), "\xC0> (");
}

TEST_F(DriverTest, AConfigWithLoneLineFeedsKeepsThePromptOnItsRow) {
  dir.WriteFile("mirvak.cfg", "Sy\nsop\n");
  console.Type("\r");
  EXPECT_EQ(RunBroadcast(), 0);
  EXPECT_EQ(console.Text(1, 4, 32), "--< Enter broadcast message Sy. ");
  ExpectRow(5, {});
}

}  // namespace
}  // namespace mirvak
