#include "broadcast/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/broadcast_run.h"
#include "console/console.h"
#include "console/screen_model.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "host/system_calls.h"
#include "support/bbs_directory.h"
#include "support/expected_rows.h"
#include "support/temp_directory.h"
#include "support/test_console.h"
#include "tools/bbs_tree.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::ActiveNodesRow;
using testing::BannerRow;
using testing::BroadcastRecord;
using testing::BroadcastScreenRows;
using testing::ConfirmationRow;
using testing::CurrentDirectory;
using testing::FieldRow;
using testing::KeysFrom;
using testing::MakeBbsTree;
using testing::NotFoundRow;
using testing::PipeCodesRow;
using testing::PromptRow;
using testing::Roster;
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
        const Cell& cell = CellAt(the_console.screen, column, row);
        EXPECT_EQ(cell.character, static_cast<std::uint8_t>(c))
            << "row " << row << " column " << column;
        if (c != ' ' || run.colour != 0x07) {
          EXPECT_EQ(cell.attribute, run.colour) << "row " << row << " column " << column;
        }
        ++column;
      }
    }
    for (; column <= the_console.screen.width; ++column) {
      EXPECT_EQ(CellAt(the_console.screen, column, row).character, ' ')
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
  EXPECT_EQ(the_console.screen.cursor_column, 5);
  EXPECT_EQ(the_console.screen.cursor_row, 8);
  EXPECT_FALSE(dir.Exists("data/MESSAGE.1"));
}

TEST_F(DriverTest, ConfirmsAndDeliversATypedMessage) {
  console.Type("Hi |12all\r");
  EXPECT_EQ(RunBroadcast(), 0);
  ExpectRow(8, FieldRow("Hi |12all"));
  ExpectRow(9, ConfirmationRow());
  EXPECT_EQ(the_console.screen.cursor_column, 1);
  EXPECT_EQ(the_console.screen.cursor_row, 10);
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
  EXPECT_EQ(the_console.screen.cursor_row, 4);
}

TEST_F(DriverTest, EndsOnABlankScreenWithoutARoster) {
  std::remove(dir.PathOf("data/MULTNODE.DAT").c_str());
  EXPECT_EQ(RunBroadcast(), 2);
  for (int row = 1; row <= the_console.screen.height; ++row) ExpectRow(row, {});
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

// --- A roster read that fails ---

// The text of `row` as the screen shows it now, without the blanks after it.
std::string ShownRow(int row) {
  std::string text;
  for (int column = 1; column <= the_console.screen.width; ++column) {
    text.push_back(static_cast<char>(CellAt(the_console.screen, column, row).character));
  }
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Which roster read fails with EIO: of the record at `offset`, the count's
// (1) or the walk's (2).
struct FailingRead {
  off_t offset = 0;
  int failing_read = 1;
  int reads = 0;
};
FailingRead failing_read;

// At the failed read, standard error gets what rows 3 and 9 show then, so
// that the death test sees how far the screen had got.
ssize_t FailingRosterPread(int fd, void* buffer, std::size_t count, off_t offset) {
  // The roster's reads ask for a record; RENEGADE.DAT's for more.
  if (count == kNodeRecordSize && offset == failing_read.offset &&
      ++failing_read.reads == failing_read.failing_read) {
    const std::string shown = "row 3 \"" + ShownRow(3) + "\", row 9 \"" + ShownRow(9) + "\"\n";
    RealSystemCalls().write(2, shown.data(), shown.size());
    errno = EIO;
    return -1;
  }
  return RealSystemCalls().pread(fd, buffer, count, offset);
}

// The count reads the roster before the screen is drawn, the walk after
// "(Message sent)": a failed read in either ends the run there with the
// report, nothing drawn after it, whichever record it is of a full roster.
// The walk's nodes before it have their record, no later one.
TEST(DriverRoster, AFailedReadEndsTheRunWhereTheScreenHasGot) {
  constexpr int kNodes = 255;
  const std::string active_row = "--< Active nodes : 255 of 255 node\\(s\\)";  // as a pattern
  const struct {
    int pass;  // 1 the count, 2 the walk
    int index;
  } cases[] = {{1, 0}, {1, kNodes - 1}, {2, 0}, {2, 127}, {2, kNodes - 1}};
  for (const auto& c : cases) {
    const std::string what =
        std::string(c.pass == 1 ? "count" : "walk") + ", record " + std::to_string(c.index);
    const mode_t saved_umask = ::umask(022);
    TempDirectory dir{CurrentDirectory::kEnter};
    ASSERT_TRUE(MakeBbsTree(dir, {.markers = std::vector<unsigned>(kNodes, 1)}));
    failing_read = {static_cast<off_t>(c.index) * off_t{kNodeRecordSize}, c.pass};
    {
      // A console of its own: a run ends by putting the terminal's modes
      // back, and the next would read its keys in them.
      TestConsole console;
      console.Type("hello\r");
      ScopedSystemCalls calls;
      calls->pread = FailingRosterPread;
      const std::string shown = c.pass == 1
                                    ? "row 3 \"\", row 9 \"\""
                                    : "row 3 \"" + active_row + "\", row 9 \"\\(Message sent\\)\"";
      EXPECT_EXIT(EndRun(RunBroadcast()), ::testing::ExitedWithCode(31),
                  "^" + shown +
                      "\nRuntime error 31 at [0-9A-F]{8} TID=1\\.\r\n"
                      "mirvak: reading data/MULTNODE\\.DAT \\(/.*/data/MULTNODE\\.DAT\\): "
                      "Input/output error\n$")
          << what;
    }
    ::umask(saved_umask);
    const int reached = c.pass == 1 ? 0 : c.index;
    const std::string record = BroadcastRecord("[SO]", "Sysop", "hello");
    for (int node = 1; node <= kNodes; ++node) {
      bool exists = false;
      const std::string bytes = dir.ReadFile("data/MESSAGE." + std::to_string(node), &exists);
      EXPECT_EQ(exists, node <= reached) << what << ": node " << node;
      if (exists) {
        EXPECT_EQ(bytes, record) << what << ": node " << node;
      }
    }
  }
}

// --- Keys that hold no message ---

// Keys from a script that hold no message, an empty line or none at all,
// end with status 1 and the line that says nothing was sent: a script must
// not take them for a broadcast. At the keyboard an empty field is the
// sysop's way out, status 0 and no line, and so is a hang-up. A line of
// blanks is a message. No file is touched but by a message.
TEST(DriverKeys, KeysThatHoldNoMessageSendNothingAndAScriptIsToldSo) {
  const std::string nothing_sent = "mirvak: nothing sent: the input held no message\n";
  const struct {
    const char* what;
    KeysFrom keys;
    const char* typed;
    bool end_keys;  // the keys end after what was typed
    int status;
    std::string explained;
    std::optional<std::string> sent;
  } cases[] = {
      {"an empty line from a pipe", KeysFrom::kPipe, "\n", false, 1, nothing_sent, std::nullopt},
      {"an empty line and more lines", KeysFrom::kPipe, "\nsecond\n", false, 1, nothing_sent,
       std::nullopt},
      {"no input at all", KeysFrom::kPipe, "", true, 1, nothing_sent, std::nullopt},
      {"a line of blanks", KeysFrom::kPipe, "   \n", false, 0, "", "   "},
      {"a line of blanks the input ends in", KeysFrom::kPipe, "  ", true, 0, "", "  "},
      {"Enter at the keyboard", KeysFrom::kTerminal, "\r", false, 0, "", std::nullopt},
      {"Tab at the keyboard", KeysFrom::kTerminal, "\t", false, 0, "", std::nullopt},
      {"a hang-up at the keyboard", KeysFrom::kTerminal, "", true, 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    const mode_t saved_umask = ::umask(022);
    TempDirectory dir{CurrentDirectory::kEnter};
    ASSERT_TRUE(MakeBbsTree(dir));  // nodes 1, 3 and 4 active
    const std::string earlier = BroadcastRecord("", "BBS", "earlier");
    ASSERT_TRUE(dir.WriteFile("data/MESSAGE.3", earlier));
    {
      TestConsole console(c.keys);
      console.Type(c.typed);
      if (c.end_keys) console.EndKeys();
      // As the program's main ends: the status, and the line after the screen.
      EXPECT_EXIT(EndRun(RunBroadcast()), ::testing::ExitedWithCode(c.status),
                  "^" + c.explained + "$")
          << c.what;
    }
    ::umask(saved_umask);
    if (c.sent) {
      const std::string record = BroadcastRecord("[SO]", "Sysop", *c.sent);
      EXPECT_EQ(dir.ReadFile("data/MESSAGE.1"), record) << c.what;
      EXPECT_EQ(dir.ReadFile("data/MESSAGE.3"), earlier + record) << c.what;
      EXPECT_EQ(dir.ReadFile("data/MESSAGE.4"), record) << c.what;
    } else {
      EXPECT_FALSE(dir.Exists("data/MESSAGE.1")) << c.what;
      EXPECT_EQ(dir.ReadFile("data/MESSAGE.3"), earlier) << c.what;
      EXPECT_FALSE(dir.Exists("data/MESSAGE.4")) << c.what;
    }
    EXPECT_FALSE(dir.Exists("data/MESSAGE.2")) << c.what;
  }
}

}  // namespace
}  // namespace mirvak
