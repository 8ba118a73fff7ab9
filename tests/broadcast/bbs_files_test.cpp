#include "broadcast/bbs_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "broadcast/program_state.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "support/bbs_tree.h"
#include "support/temp_directory.h"

namespace mirvak {
namespace {

using testing::ConfigRecord;
using testing::CurrentDirectory;
using testing::Roster;
using testing::TempDirectory;

class BbsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeFailure();
    RecordFileOpenMode = kOpenReadWriteDenyNone;
    BbsConfigRecord.fill(0);
  }
  void TearDown() override {
    if (NodeRoster.fd >= 0) CloseRecordFile(NodeRoster);
    TakeFailure();
  }
  TempDirectory dir{CurrentDirectory::kEnter};
};

TEST_F(BbsFilesTest, ConfigThatCannotBeOpenedLeavesNoFailurePending) {
  EXPECT_FALSE(LoadBbsConfig());  // missing
  EXPECT_FALSE(IsFailurePending());
  dir.MakeDirectory("RENEGADE.DAT");  // a directory in its place
  EXPECT_FALSE(LoadBbsConfig());
  EXPECT_FALSE(IsFailurePending());
}

TEST_F(BbsFilesTest, ReadsTheFirstRecordAndTakesDataPathFromIt) {
  struct Case {
    std::size_t size;
    std::string data_path;
  } cases[] = {
      {9471, "/bbs/data/"}, {20000, "/bbs/data"}, {9471, ""}, {9471, std::string(255, 'p')}};
  for (const Case& c : cases) {
    dir.WriteFile("RENEGADE.DAT", ConfigRecord(c.data_path, c.size, '\x55'));
    ASSERT_TRUE(LoadBbsConfig()) << c.size;
    EXPECT_EQ(DataPath().view(), c.data_path);
    EXPECT_FALSE(IsFailurePending());
  }
}

TEST_F(BbsFilesTest, ConfigShorterThanOneRecordIsFailure100) {
  for (std::size_t size : {std::size_t{0}, std::size_t{9470}}) {
    dir.WriteFile("RENEGADE.DAT", std::string(size, '\0'));
    EXPECT_EXIT(LoadBbsConfig(), ::testing::ExitedWithCode(100),
                "^Runtime error 100 at [0-9A-F]{8} TID=1\\.\r\n$")
        << size;
  }
}

TEST_F(BbsFilesTest, RosterIsLookedUpWithDataPathAsAPlainPrefix) {
  dir.MakeDirectory("data");
  dir.WriteFile("data/MULTNODE.DAT", Roster({1}));
  dir.WriteFile("dataMULTNODE.DAT", Roster({1, 1}));
  dir.WriteFile("MULTNODE.DAT", Roster({1, 1, 1}));
  struct Case {
    std::string data_path;
    std::uint32_t records;
  } cases[] = {{"data/", 1}, {"data", 2}, {"", 3}, {dir.path() + "/data/", 1}};
  for (const Case& c : cases) {
    dir.WriteFile("RENEGADE.DAT", ConfigRecord(c.data_path));
    ASSERT_TRUE(LoadBbsConfig());
    ASSERT_TRUE(OpenNodeRoster()) << c.data_path;
    EXPECT_EQ(RosterSize(), c.records) << c.data_path;
    CloseRecordFile(NodeRoster);
  }
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("nowhere/"));
  ASSERT_TRUE(LoadBbsConfig());
  EXPECT_FALSE(OpenNodeRoster());
  EXPECT_FALSE(IsFailurePending());
}

TEST_F(BbsFilesTest, CountsActiveRecordsOfTheRoster) {
  std::vector<unsigned> many(300, 1);
  many[10] = 0;
  struct Case {
    const char* what;
    std::vector<unsigned> markers;
    unsigned active;
    std::uint32_t records;
  } cases[] = {
      {"empty", {}, 0, 0},
      {"one inactive", {0}, 0, 1},
      {"0, 7 and 1", {0, 7, 1}, 2, 3},
      {"high bit", {32768, 65535, 256}, 3, 3},
      {"255 active", std::vector<unsigned>(255, 1), 255, 255},
      // Records from index 255 on have no node number: not counted, still sized.
      {"300 records", many, 254, 300},
  };
  for (const Case& c : cases) {
    dir.WriteFile("MULTNODE.DAT", Roster(c.markers, '\xAA'));
    ASSERT_TRUE(OpenNodeRoster()) << c.what;
    CountActiveNodes();
    EXPECT_EQ(ActiveNodeCount, c.active) << c.what;
    EXPECT_EQ(RosterSize(), c.records) << c.what;
    // The count reads no record past the last node's.
    EXPECT_EQ(NodeRoster.position, std::min<std::size_t>(c.markers.size(), 255) * kNodeRecordSize)
        << c.what;
    CloseRecordFile(NodeRoster);
  }
}

TEST_F(BbsFilesTest, PartialRecordInTheRosterIsFailure100) {
  // Within the nodes' records, and past them, where the size tells.
  for (std::size_t size : {std::size_t{200}, std::size_t{100}, std::size_t{3 * 198 + 1},
                           std::size_t{300 * 198 + 5}}) {
    dir.WriteFile("MULTNODE.DAT", std::string(size, '\x01'));
    ASSERT_TRUE(OpenNodeRoster());
    EXPECT_EXIT(CountActiveNodes(), ::testing::ExitedWithCode(100),
                "^Runtime error 100 at [0-9A-F]{8} TID=1\\.\r\n$")
        << size;
    CloseRecordFile(NodeRoster);
  }
}

}  // namespace
}  // namespace mirvak
