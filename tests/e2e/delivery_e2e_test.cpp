// From key presses to the bytes in the nodes' message files, the lines the
// program shows and ends with for nodes it cannot reach, and a roster that
// changes under the walk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

using Names = std::vector<std::string>;

// Records 0, 7, 1: nodes 2 and 3 are active (any marker but 0), node 1 is not.
class Delivery : public ::testing::Test {
 protected:
  void SetUp() override { tree_.markers = {0, 7, 1}; }

  // Runs the program, types `message` and Enter, and waits for the end.
  Result Send(const std::string& message) {
    if (!MakeBbsTree(directory_, tree_) || !StartAtField(session_, OptionsIn(directory_))) {
      return Result{};
    }
    session_.Type(message + "\r");
    return session_.Finish();
  }

  BbsTree tree_;
  TempDirectory directory_;
  Session session_;
};

TEST_F(Delivery, AppendsOneRecordToEachActiveNode) {
  ExpectCleanEnd(Send("Back in 5 minutes |12!"));

  const std::string record = BroadcastRecord("[SO]", "Sysop", "Back in 5 minutes |12!");
  EXPECT_EQ(MessageFiles(directory_), (Names{"MESSAGE.2", "MESSAGE.3"}));
  EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE.2")), Printable(record));
  EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE.3")), Printable(record));
}

// The configuration's bytes reach the record unchanged, code page 437 ones
// too, and a record longer than 255 characters is cut there.
TEST_F(Delivery, KeepsTheConfiguredBytesAndCutsTheRecordAt255) {
  tree_.sender_prefix = "[\x9A\xE1]" + std::string(200, 'p');
  tree_.sender_name = "Sy\xE1op";
  const std::string message(60, 'm');
  ExpectCleanEnd(Send(message));

  const std::string record = BroadcastRecord(tree_.sender_prefix, tree_.sender_name, message);
  ASSERT_EQ(record.size(), 256u);
  EXPECT_EQ(static_cast<unsigned char>(record[0]), 255);
  EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE.2")), Printable(record));
  EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE.3")), Printable(record));
}

// The BBS's records stay as they are; the new one goes after them.
TEST_F(Delivery, GrowsAnExistingMessageFileByExactlyOneRecord) {
  // Two records as the BBS might have left them, every byte value a length can take.
  const std::string existing = std::string("\x03\x00\xFF\x1A", 4) + "\x05" + "older";
  ASSERT_TRUE(directory_.MakeDirectory("data"));
  ASSERT_TRUE(directory_.WriteFile("data/MESSAGE.3", existing));
  ExpectCleanEnd(Send("hello"));

  const std::string record = BroadcastRecord("[SO]", "Sysop", "hello");
  const std::string after = directory_.ReadFile("data/MESSAGE.3");
  ASSERT_EQ(after.size(), existing.size() + record.size());
  EXPECT_EQ(Printable(after.substr(0, existing.size())), Printable(existing));
  EXPECT_EQ(Printable(after.substr(existing.size())), Printable(record));
  EXPECT_EQ(directory_.ReadFile("data/MESSAGE.2"), record);
}

// A message file that can be neither opened nor created: the line under the
// confirmation, in the blue the confirmation ends with, the delivery going
// on to the nodes after it, and the open's failure number (5 for a folder in
// the file's place) as the exit status.
TEST_F(Delivery, ReportsAMessageFileItCannotModify) {
  ASSERT_TRUE(directory_.MakeDirectory("data"));
  ASSERT_TRUE(directory_.MakeDirectory("data/MESSAGE.2"));
  ExpectCleanEnd(Send("hello"), 5,
                 "not reached: node 2 (data/MESSAGE.2 (" + directory_.PathOf("data/MESSAGE.2") +
                     "): Is a directory)");

  const TerminalScreen& screen = session_.screen();
  EXPECT_TRUE(RowShows(screen, 9, ConfirmationRow()));
  EXPECT_TRUE(RowShows(screen, 10, {{"Unable to Modify MESSAGE.2!!", 1}}));
  EXPECT_TRUE(RowsBlankFrom(screen, 11));
  EXPECT_EQ(screen.Cursor().column, 1) << screen.Dump();
  EXPECT_EQ(screen.Cursor().row, 11) << screen.Dump();
  EXPECT_EQ(MessageFiles(directory_), (Names{"MESSAGE.2", "MESSAGE.3"}));
  EXPECT_EQ(directory_.ReadFile("data/MESSAGE.3"), BroadcastRecord("[SO]", "Sysop", "hello"));
}

// --- Several nodes not reached in one walk ---

struct NotReachedCase {
  const char* name;
  // Node and what stands in its message file's place: a folder ('d') or a
  // FIFO nobody reads ('p'), in roster order.
  std::vector<std::pair<int, char>> blocked;
  int exit_status;        // the first one's failure number
  const char* explained;  // after "mirvak: ", @ standing for the data folder
};

void PrintTo(const NotReachedCase& c, std::ostream* out) {
  *out << c.name;
}

const NotReachedCase kNotReached[] = {
    {"FoldersForNodes2And4",
     {{2, 'd'}, {4, 'd'}},
     5,
     "not reached: node 2 (data/MESSAGE.2 (@/MESSAGE.2): Is a directory), node 4 (data/MESSAGE.4 "
     "(@/MESSAGE.4): Is a directory)"},
    {"AFifoFirstThenAFolder",
     {{2, 'p'}, {4, 'd'}},
     21,
     "not reached: node 2 (data/MESSAGE.2 (@/MESSAGE.2): No such device or address), node 4 "
     "(data/MESSAGE.4 (@/MESSAGE.4): Is a directory)"},
    {"TheFirstAndTheLastNode",
     {{1, 'd'}, {5, 'p'}},
     5,
     "not reached: node 1 (data/MESSAGE.1 (@/MESSAGE.1): Is a directory), node 5 (data/MESSAGE.5 "
     "(@/MESSAGE.5): No such device or address)"},
};

class NotReached : public ::testing::TestWithParam<NotReachedCase> {
 protected:
  TempDirectory directory_;
  Session session_;
};

// Nodes 1 to 5 active: each node not reached has its line, one under the
// other in roster order, and every other node exactly the one record; the
// status is the first failure's number, and one line names every node not
// reached and why.
TEST_P(NotReached, EachNodeHasItsLineAndEveryOtherNodeTheRecord) {
  const NotReachedCase& c = GetParam();
  ASSERT_TRUE(MakeBbsTree(directory_, {.markers = {1, 1, 1, 1, 1}}));
  const std::map<int, char> blocked(c.blocked.begin(), c.blocked.end());
  for (const auto& [node, type] : c.blocked) {
    const std::string name = "data/MESSAGE." + std::to_string(node);
    ASSERT_TRUE(type == 'd' ? directory_.MakeDirectory(name) : directory_.MakeFifo(name));
  }
  ASSERT_TRUE(StartAtField(session_, OptionsIn(directory_)));
  ASSERT_TRUE(session_.Type("hello\r"));
  const Result result = session_.Finish();

  ExpectCleanEnd(result, c.exit_status,
                 std::regex_replace(c.explained, std::regex("@"), directory_.PathOf("data")));
  const TerminalScreen& screen = session_.screen();
  EXPECT_TRUE(RowShows(screen, 3,
                       {{"-", 8},
                        {"-", 3},
                        {"< ", 11},
                        {"Active nodes : ", 3},
                        {"5", 11},
                        {" of ", 3},
                        {"5", 11},
                        {" node(s)", 3}}));
  EXPECT_TRUE(RowShows(screen, 8, FieldRow("hello")));
  EXPECT_TRUE(RowShows(screen, 9, ConfirmationRow()));
  int row = 10;
  for (const auto& [node, type] : c.blocked) {
    EXPECT_TRUE(
        RowShows(screen, row, {{"Unable to Modify MESSAGE." + std::to_string(node) + "!!", 1}}))
        << "row " << row;
    ++row;
  }
  EXPECT_TRUE(RowsBlankFrom(screen, row));
  EXPECT_EQ(screen.Cursor().column, 1) << screen.Dump();
  EXPECT_EQ(screen.Cursor().row, row) << screen.Dump();

  EXPECT_EQ(MessageFiles(directory_),
            (Names{"MESSAGE.1", "MESSAGE.2", "MESSAGE.3", "MESSAGE.4", "MESSAGE.5"}));
  const std::string record = BroadcastRecord("[SO]", "Sysop", "hello");
  for (int node = 1; node <= 5; ++node) {
    const std::string path = directory_.PathOf("data/MESSAGE." + std::to_string(node));
    struct stat status {};
    ASSERT_EQ(lstat(path.c_str(), &status), 0) << path;
    if (const auto found = blocked.find(node); found != blocked.end()) {
      // What stands there is as it was, and got nothing.
      if (found->second == 'd') {
        EXPECT_TRUE(S_ISDIR(status.st_mode) && std::filesystem::is_empty(path)) << path;
      } else {
        EXPECT_TRUE(S_ISFIFO(status.st_mode)) << path;
      }
    } else {
      EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE." + std::to_string(node))),
                Printable(record))
          << "node " << node;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Delivery, NotReached, ::testing::ValuesIn(kNotReached),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A roster cut while the field waits ---

// The walk reads the roster as it stands when the message is sent: a roster
// that ends inside a record by then ends the walk at that record with the
// report (failure 100), under "(Message sent)", the last node's record too.
// The nodes before it have the message, no later one.
TEST(RosterCutDuringTheField, EndsTheWalkAtThePartialRecordWithTheReport) {
  constexpr int kNodes = 255;
  for (const int cut : {2, kNodes - 1}) {
    SCOPED_TRACE("cut inside record " + std::to_string(cut));
    TempDirectory directory;
    Session session;
    ASSERT_TRUE(MakeBbsTree(directory, {.markers = std::vector<unsigned>(kNodes, 1)}));
    ASSERT_TRUE(StartAtField(session, OptionsIn(directory)));
    ASSERT_EQ(truncate(directory.PathOf("data/MULTNODE.DAT").c_str(),
                       static_cast<off_t>(cut) * static_cast<off_t>(testing::kNodeRecordSize) + 50),
              0);
    ASSERT_TRUE(session.Type("hello\r"));
    const Result result = session.Finish();

    EXPECT_TRUE(ReportIsFollowedBy(result.standard_error, 100,
                                   "reading data/MULTNODE.DAT (" +
                                       directory.PathOf("data/MULTNODE.DAT") +
                                       "): a partial record at its end"))
        << "standard error: \"" << Printable(result.standard_error) << "\"";
    EXPECT_TRUE(result.exited && result.exit_status == 100) << DescribeEnd(result);
    EXPECT_TRUE(result.modes_restored) << result.modes_difference;
    EXPECT_TRUE(RowShows(session.screen(), 9, ConfirmationRow()));
    EXPECT_TRUE(RowsBlankFrom(session.screen(), 10));
    EXPECT_EQ(MessageFiles(directory).size(), static_cast<std::size_t>(cut));
    const std::string record = BroadcastRecord("[SO]", "Sysop", "hello");
    for (int node = 1; node <= cut; ++node) {
      EXPECT_EQ(directory.ReadFile("data/MESSAGE." + std::to_string(node)), record)
          << "node " << node;
    }
  }
}

}  // namespace
}  // namespace mirvak::e2e
