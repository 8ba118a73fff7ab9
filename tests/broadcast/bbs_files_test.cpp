#include "broadcast/bbs_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast/broadcast_run.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "support/temp_directory.h"
#include "tools/bbs_tree.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::ConfigRecord;
using testing::CurrentDirectory;
using testing::Roster;
using testing::TempDirectory;

class BbsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { run.BbsConfigRecord.fill(0); }
  void TearDown() override {
    if (run.NodeRoster.fd >= 0) CloseRecordFile(run.NodeRoster);
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  BroadcastRun run;  // fresh for each test
};

TEST_F(BbsFilesTest, ConfigThatCannotBeOpenedLeavesNoFailurePending) {
  EXPECT_NE(LoadBbsConfig(run).number, 0);  // missing
  EXPECT_FALSE(IsFailurePending());
  dir.MakeDirectory("RENEGADE.DAT");  // a directory in its place
  EXPECT_NE(LoadBbsConfig(run).number, 0);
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
    ASSERT_EQ(LoadBbsConfig(run).number, 0) << c.size;
    EXPECT_EQ(DataPath(run).view(), c.data_path);
    EXPECT_FALSE(IsFailurePending());
  }
}

TEST_F(BbsFilesTest, ConfigShorterThanOneRecordIsFailure100) {
  for (std::size_t size : {std::size_t{0}, std::size_t{9470}}) {
    dir.WriteFile("RENEGADE.DAT", std::string(size, '\0'));
    EXPECT_EXIT(
        LoadBbsConfig(run), ::testing::ExitedWithCode(100),
        "^Runtime error 100 at [0-9A-F]{8} TID=1\\.\r\n"
        "mirvak: reading RENEGADE\\.DAT \\(/.*/RENEGADE\\.DAT\\): a partial record at its end\n$")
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
    ASSERT_EQ(LoadBbsConfig(run).number, 0);
    ASSERT_EQ(OpenNodeRoster(run).number, 0) << c.data_path;
    EXPECT_EQ(RosterSize(run), c.records) << c.data_path;
    CloseRecordFile(run.NodeRoster);
  }
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("nowhere/"));
  ASSERT_EQ(LoadBbsConfig(run).number, 0);
  EXPECT_NE(OpenNodeRoster(run).number, 0);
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
    ASSERT_EQ(OpenNodeRoster(run).number, 0) << c.what;
    EXPECT_EQ(CountActiveNodes(run), c.active) << c.what;
    EXPECT_EQ(RosterSize(run), c.records) << c.what;
    CloseRecordFile(run.NodeRoster);
  }
}

TEST_F(BbsFilesTest, PartialRecordInTheRosterIsFailure100) {
  // Within the nodes' records, and past them, where the size tells.
  for (std::size_t size :
       {std::size_t{200}, std::size_t{100}, std::size_t{3 * 198 + 1}, std::size_t{300 * 198 + 5}}) {
    dir.WriteFile("MULTNODE.DAT", std::string(size, '\x01'));
    ASSERT_EQ(OpenNodeRoster(run).number, 0);
    EXPECT_EXIT(
        CountActiveNodes(run), ::testing::ExitedWithCode(100),
        "^Runtime error 100 at [0-9A-F]{8} TID=1\\.\r\n"
        "mirvak: reading MULTNODE\\.DAT \\(/.*/MULTNODE\\.DAT\\): a partial record at its end\n$")
        << size;
    CloseRecordFile(run.NodeRoster);
  }
}

// Whom the program asks to become, through the system-call table: every
// regular file is owned as the test says, every folder is root's, and no
// switch is made for real, so this runs as any user.
struct IdentityCalls {
  uid_t file_owner = 0;  // what fstat says of every regular file
  gid_t file_group = 0;
  std::vector<std::string> made;  // the switches, in order
};
IdentityCalls identity;

// The table with the fakes of `identity` in it.
SystemCalls FakeIdentity() {
  SystemCalls calls = Sys();
  calls.fstat = [](int fd, struct stat* status) {
    const int result = RealSystemCalls().fstat(fd, status);
    if (result == 0 && S_ISREG(status->st_mode)) {
      status->st_uid = identity.file_owner;
      status->st_gid = identity.file_group;
    }
    if (result == 0 && S_ISDIR(status->st_mode)) status->st_uid = 0;
    return result;
  };
  calls.setgroups = [](std::size_t size, const gid_t* groups) {
    std::string made = "groups";
    for (std::size_t i = 0; i < size; ++i) made += " " + std::to_string(groups[i]);
    identity.made.push_back(made);
    return 0;
  };
  calls.setresgid = [](gid_t real, gid_t effective, gid_t saved) {
    identity.made.push_back("group " + std::to_string(real) + " " + std::to_string(effective) +
                            " " + std::to_string(saved));
    return 0;
  };
  calls.setresuid = [](uid_t real, uid_t effective, uid_t saved) {
    identity.made.push_back("user " + std::to_string(real) + " " + std::to_string(effective) + " " +
                            std::to_string(saved));
    return 0;
  };
  calls.set_not_dumpable = [] {
    identity.made.push_back("not dumpable");
    return 0;
  };
  return calls;
}

using Switches = std::vector<std::string>;

// RENEGADE.DAT's owner chose DataPath: a run still root becomes that user
// before the roster is looked for. nobody is 65534 in group 65534; 4243 is
// no user the database knows, so the file's group (4242) becomes its only one.
TEST_F(BbsFilesTest, AsRootRenegadeDatsOwnerIsTheRunsUserForGood) {
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
  const Switches to_nobody = {"groups 65534", "group 65534 65534 65534", "user 65534 65534 65534",
                              "not dumpable"};
  struct Case {
    const char* what;
    bool root;
    uid_t owner;
    Switches made;
  } cases[] = {
      {"root, RENEGADE.DAT root's", true, 0, {}},
      {"not root", false, 65534, {}},
      {"root, RENEGADE.DAT nobody's", true, 65534, to_nobody},
      {"root, RENEGADE.DAT an unknown user's",
       true,
       4243,
       {"groups 4242", "group 4242 4242 4242", "user 4243 4243 4243", "not dumpable"}},
  };
  for (const Case& c : cases) {
    BroadcastRun fresh;
    fresh.host_tree.identity.root = c.root;
    identity = {};
    identity.file_owner = c.owner;
    identity.file_group = 4242;
    const ScopedSystemCalls calls(FakeIdentity());
    EXPECT_EQ(LoadBbsConfig(fresh).number, 0) << c.what;
    EXPECT_EQ(identity.made, c.made) << c.what;
    EXPECT_EQ(DataPath(fresh).view(), "data/") << c.what;
    EXPECT_EQ(fresh.host_tree.identity.root, c.root && c.owner == 0) << c.what;
  }
}

// DataPath decides where root writes: a RENEGADE.DAT of root's that others
// may write could send root's writes anywhere, and a run still root refuses
// it with access denied (5), the not-found screen's number. A run that is
// not root leaves it to the kernel.
TEST_F(BbsFilesTest, AsRootARenegadeDatOthersMayWriteIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for files of root's";
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
  const struct {
    mode_t mode;
    bool root;
    int failure;
  } cases[] = {{0644, true, 0}, {0600, true, 0}, {0755, true, 0},  {0664, true, 5},
               {0666, true, 5}, {0646, true, 5}, {02775, true, 5}, {0666, false, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(dir.PathOf("RENEGADE.DAT").c_str(), c.mode), 0);
    BroadcastRun fresh;
    fresh.host_tree.identity.root = c.root;
    const Failure failure = LoadBbsConfig(fresh);
    EXPECT_EQ(failure.number, c.failure) << std::oct << c.mode << " root " << c.root;
    if (c.failure != 0) {
      EXPECT_NE(failure.what.find("RENEGADE.DAT"), std::string::npos) << failure.what;
      EXPECT_NE(failure.what.find("others may write to it"), std::string::npos) << failure.what;
    }
  }
}

// Still root, a roster that is a link in a folder of root's that others may
// write to (group or other write permission, sticky or not) is not followed
// (3, the blank screen's number); in a folder root alone may change, or
// when the run is no longer root, it is followed.
TEST_F(BbsFilesTest, AsRootNoLinkIsFollowedToARosterWhereOthersMayWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for folders of root's";
  dir.MakeDirectory("data");
  dir.MakeDirectory("elsewhere");
  dir.WriteFile("elsewhere/MULTNODE.DAT", Roster({1}));
  ASSERT_EQ(symlink("../elsewhere/MULTNODE.DAT", dir.PathOf("data/MULTNODE.DAT").c_str()), 0);
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
  struct Case {
    bool root;
    mode_t mode;  // of the data folder
    int failure;
  } cases[] = {{true, 0777, 3}, {true, 0775, 3}, {true, 01777, 3},
               {true, 0755, 0}, {true, 0700, 0}, {false, 0777, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(chmod(dir.PathOf("data").c_str(), c.mode), 0);
    BroadcastRun fresh;
    fresh.host_tree.identity.root = c.root;
    ASSERT_EQ(LoadBbsConfig(fresh).number, 0);
    const Failure failure = OpenNodeRoster(fresh);
    EXPECT_EQ(failure.number, c.failure) << std::oct << c.mode << " root " << c.root;
    if (c.failure == 0) {
      EXPECT_EQ(RosterSize(fresh), 1u);
    }
    if (fresh.NodeRoster.fd >= 0) CloseRecordFile(fresh.NodeRoster);
  }
}

// A roster of any size costs what one of 255 records does: the count reads
// no record past the last node's, and the size gives the rest.
TEST_F(BbsFilesTest, TheCountReadsNoRecordPastTheLastNode) {
  dir.WriteFile("MULTNODE.DAT", Roster(std::vector<unsigned>(300, 1)));
  ASSERT_EQ(truncate(dir.PathOf("MULTNODE.DAT").c_str(), off_t{1000000} * kNodeRecordSize), 0);
  ASSERT_EQ(OpenNodeRoster(run).number, 0);
  static int reads = 0;
  reads = 0;
  ScopedSystemCalls calls;
  calls->pread = [](int fd, void* buffer, std::size_t count, off_t offset) {
    ++reads;
    return RealSystemCalls().pread(fd, buffer, count, offset);
  };
  EXPECT_EQ(CountActiveNodes(run), 255);
  EXPECT_EQ(reads, 255);
  EXPECT_EQ(RosterSize(run), 1000000u);
}

}  // namespace
}  // namespace mirvak
