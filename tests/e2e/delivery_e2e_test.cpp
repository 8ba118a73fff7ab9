// From key presses to the bytes in the nodes' message files, and the line the
// program ends with when a message file cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/pty_harness.h"
#include "e2e/screen_rows.h"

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

}  // namespace
}  // namespace mirvak::e2e
