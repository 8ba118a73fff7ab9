#include "broadcast/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "broadcast/program_state.h"
#include "broadcast/screen_texts.h"
#include "console/console.h"
#include "runtime/failure.h"
#include "support/bbs_directory.h"
#include "support/temp_directory.h"
#include "support/test_console.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::MakeBbsTree;
using testing::TempDirectory;
using testing::TestConsole;

// A row of the screen as runs of text, each in one attribute.
using Runs = std::vector<std::pair<std::string, std::uint8_t>>;

const Runs kBannerRow = {
    {" %% ", 8}, {"Mirvak/2 ", 15}, {"1.11\xE1", 13}, {" os/2 ", 11},
    {"-", 8},    {"-", 3},          {"-", 11},        {std::string(kCreditText) + "    ", 7},
    {"%%", 8},
};
const Runs kRuleRow = {{std::string(78, '\xC4'), 8}};

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SenderName.Clear();
    SenderPrefix.Clear();
    MessageText.Clear();
    ASSERT_TRUE(MakeBbsTree(dir));  // four nodes, 1, 3 and 4 active
  }
  void TearDown() override {
    if (NodeRoster.fd >= 0) CloseRecordFile(NodeRoster);
    TakeFailure();
  }

  // Checks `row` from column 1 against `runs`, and that the rest of it is blank.
  void ExpectRow(int row, const Runs& runs) const {
    int column = 1;
    for (const auto& [text, attribute] : runs) {
      for (char c : text) {
        const Cell& cell = CellAt(ConsoleScreen(), column, row);
        EXPECT_EQ(cell.character, static_cast<std::uint8_t>(c))
            << "row " << row << " column " << column;
        if (c != ' ' || attribute != 0x07) {
          EXPECT_EQ(cell.attribute, attribute) << "row " << row << " column " << column;
        }
        ++column;
      }
    }
    for (; column <= ConsoleScreen().width; ++column) {
      EXPECT_EQ(CellAt(ConsoleScreen(), column, row).character, ' ')
          << "row " << row << " column " << column;
    }
  }

  TempDirectory dir{CurrentDirectory::kEnter};
  TestConsole console;
};

TEST_F(DriverTest, DrawsTheBroadcastScreenAndTheEmptyField) {
  console.Type("\r");
  EXPECT_EQ(RunBroadcast(), 0);
  ExpectRow(1, kBannerRow);
  ExpectRow(2, kRuleRow);
  ExpectRow(3, {{"-", 8},
                {"-", 3},
                {"< ", 11},
                {"Active nodes : ", 3},
                {"3", 11},
                {" of ", 3},
                {"4", 11},
                {" node(s)", 3}});
  ExpectRow(4, {{"-", 8}, {"-", 3}, {"< ", 11}, {"Enter broadcast message ", 3}, {"Sysop. ", 15}});
  ExpectRow(5, {});
  ExpectRow(6, {{"   Pipe & Carrots codes can be used.", 11}});
  ExpectRow(7, {{"\xDA\xC4 Enter Message ", 9}});
  ExpectRow(8, {{"\xC0> ", 9}, {"(", 3}, {std::string(65, '\xF9'), 3}, {")", 3}});
  ExpectRow(9, {});
  // An empty message ends the run at once: the cursor stays in the field.
  EXPECT_EQ(ConsoleScreen().cursor_column, 5);
  EXPECT_EQ(ConsoleScreen().cursor_row, 8);
  EXPECT_FALSE(dir.Exists("data/MESSAGE.1"));
}

TEST_F(DriverTest, ConfirmsAndDeliversATypedMessage) {
  console.Type("Hi |12all\r");
  EXPECT_EQ(RunBroadcast(), 0);
  ExpectRow(8,
            {{"\xC0> ", 9}, {"(", 3}, {"Hi |12all", 11}, {std::string(56, '\xF9'), 3}, {")", 3}});
  ExpectRow(9, {{"(", 1}, {"Message sent", 9}, {")", 1}});
  EXPECT_EQ(ConsoleScreen().cursor_column, 1);
  EXPECT_EQ(ConsoleScreen().cursor_row, 10);
  EXPECT_TRUE(dir.Exists("data/MESSAGE.1"));
  EXPECT_FALSE(dir.Exists("data/MESSAGE.2"));
  EXPECT_TRUE(dir.Exists("data/MESSAGE.4"));
}

TEST_F(DriverTest, ShowsTheNotFoundScreenWithoutRenegadeDat) {
  dir.MakeDirectory("elsewhere");
  std::rename(dir.PathOf("RENEGADE.DAT").c_str(), dir.PathOf("elsewhere/RENEGADE.DAT").c_str());
  EXPECT_EQ(RunBroadcast(), 2);  // the open's failure number: file not found
  ExpectRow(1, kBannerRow);
  ExpectRow(2, kRuleRow);
  ExpectRow(3, {{"RENEGADE.DAT ", 4}, {"not found. Read the dam docs.", 15}});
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
  ExpectRow(3, {{"-", 8},
                {"-", 3},
                {"< ", 11},
                {"Active nodes : ", 3},
                {"0", 11},
                {" of ", 3},
                {"0", 11},
                {" node(s)", 3}});
  ExpectRow(9, {{"(", 1}, {"Message sent", 9}, {")", 1}});
}

TEST_F(DriverTest, ALongPromptPushesTheRowsDownButTheFieldStaysOnRow8) {
  // 60 visible characters: the prompt row takes two rows.
  dir.WriteFile("mirvak.cfg", "|13" + std::string(60, 'N') + "\r\n");
  console.Type("\r");
  EXPECT_EQ(RunBroadcast(), 0);
  ExpectRow(4, {{"-", 8},
                {"-", 3},
                {"< ", 11},
                {"Enter broadcast message ", 3},
                {std::string(52, 'N'), 13}});
  ExpectRow(5, {{std::string(8, 'N') + ". ", 13}});
  ExpectRow(6, {});
  ExpectRow(7, {{"   Pipe & Carrots codes can be used.", 11}});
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
