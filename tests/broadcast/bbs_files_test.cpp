#include "broadcast/bbs_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast/program_state.h"
#include "runtime/failure.h"
#include "runtime/host_file_names.h"
#include "runtime/record_file.h"
#include "runtime/system_calls.h"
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
  EXPECT_FALSE(LoadBbsConfig(run));  // missing
  EXPECT_FALSE(IsFailurePending());
  dir.MakeDirectory("RENEGADE.DAT");  // a directory in its place
  EXPECT_FALSE(LoadBbsConfig(run));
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
    ASSERT_TRUE(LoadBbsConfig(run)) << c.size;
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
    ASSERT_TRUE(LoadBbsConfig(run));
    ASSERT_TRUE(OpenNodeRoster(run)) << c.data_path;
    EXPECT_EQ(RosterSize(run), c.records) << c.data_path;
    CloseRecordFile(run.NodeRoster);
  }
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("nowhere/"));
  ASSERT_TRUE(LoadBbsConfig(run));
  EXPECT_FALSE(OpenNodeRoster(run));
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
    ASSERT_TRUE(OpenNodeRoster(run)) << c.what;
    CountActiveNodes(run);
    EXPECT_EQ(run.ActiveNodeCount, c.active) << c.what;
    EXPECT_EQ(RosterSize(run), c.records) << c.what;
    // The count reads no record past the last node's.
    EXPECT_EQ(run.NodeRoster.position,
              std::min<std::size_t>(c.markers.size(), 255) * kNodeRecordSize)
        << c.what;
    CloseRecordFile(run.NodeRoster);
  }
}

TEST_F(BbsFilesTest, PartialRecordInTheRosterIsFailure100) {
  // Within the nodes' records, and past them, where the size tells.
  for (std::size_t size :
       {std::size_t{200}, std::size_t{100}, std::size_t{3 * 198 + 1}, std::size_t{300 * 198 + 5}}) {
    dir.WriteFile("MULTNODE.DAT", std::string(size, '\x01'));
    ASSERT_TRUE(OpenNodeRoster(run));
    EXPECT_EXIT(
        CountActiveNodes(run), ::testing::ExitedWithCode(100),
        "^Runtime error 100 at [0-9A-F]{8} TID=1\\.\r\n"
        "mirvak: reading MULTNODE\\.DAT \\(/.*/MULTNODE\\.DAT\\): a partial record at its end\n$")
        << size;
    CloseRecordFile(run.NodeRoster);
  }
}

// Whom the program asks to act as, through the system-call table: the
// process is root or not as the test says, and no switch is made for real.
struct IdentityCalls {
  uid_t effective_user = 0;
  struct stat main_folder {};
  int main_folder_error = 0;  // of the main folder's stat
  int switch_error = 0;       // of setresuid
  uid_t file_owner = 0;       // what fstat says of every file
  gid_t file_group = 0;
  std::vector<std::string> made;  // the switches, in order
};
IdentityCalls identity;

// The table with the fakes of `identity` in it.
SystemCalls FakeIdentity() {
  SystemCalls calls = Sys();
  calls.geteuid = [] { return identity.effective_user; };
  calls.stat = [](const char* path, struct stat* status) {
    if (std::string_view(path) != ".") return RealSystemCalls().stat(path, status);
    if (identity.main_folder_error != 0) {
      errno = identity.main_folder_error;
      return -1;
    }
    *status = identity.main_folder;
    return 0;
  };
  calls.fstat = [](int fd, struct stat* status) {
    const int result = RealSystemCalls().fstat(fd, status);
    status->st_uid = identity.file_owner;
    status->st_gid = identity.file_group;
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
    if (identity.switch_error == 0) return 0;
    errno = identity.switch_error;
    return -1;
  };
  return calls;
}

struct stat FolderStatus(uid_t owner, gid_t group, mode_t mode) {
  struct stat folder {};
  folder.st_mode = S_IFDIR | mode;
  folder.st_uid = owner;
  folder.st_gid = group;
  return folder;
}

using Switches = std::vector<std::string>;

// nobody is 65534 in group 65534; 4243 is no user the database knows, so
// its folder's group (4242) becomes its only one.
TEST_F(BbsFilesTest, AsRootTheMainFoldersOwnerIsTheRunsUserForGood) {
  struct Case {
    const char* what;
    uid_t effective_user;
    struct stat main_folder;
    bool follows_no_link;
    Switches made;
  } cases[] = {
      {"not root", 1000, FolderStatus(65534, 65534, 0777), false, {}},
      {"root in a folder of root's", 0, FolderStatus(0, 0, 0755), false, {}},
      {"root where others may write", 0, FolderStatus(0, 100, 0775), true, {}},
      {"root where all may write, sticky", 0, FolderStatus(0, 0, 01777), true, {}},
      {"root in a folder of nobody's",
       0,
       FolderStatus(65534, 4242, 0777),
       false,
       {"groups 65534", "group 65534 65534 65534", "user 65534 65534 65534"}},
      {"root in a folder of an unknown user",
       0,
       FolderStatus(4243, 4242, 0755),
       false,
       {"groups 4242", "group 4242 4242 4242", "user 4243 4243 4243"}},
  };
  for (const Case& c : cases) {
    identity = {};
    identity.effective_user = c.effective_user;
    identity.main_folder = c.main_folder;
    const ScopedSystemCalls calls(FakeIdentity());
    EXPECT_EQ(ActAsMainFolderOwner(), c.follows_no_link) << c.what;
    EXPECT_EQ(identity.made, c.made) << c.what;
    EXPECT_FALSE(IsFailurePending()) << c.what;
  }
}

TEST_F(BbsFilesTest, AsRootAMainFolderWhoseOwnerIsNotKnownEndsTheRun) {
  identity = {};
  identity.main_folder_error = EIO;
  const ScopedSystemCalls calls(FakeIdentity());
  EXPECT_EXIT(ActAsMainFolderOwner(), ::testing::ExitedWithCode(31),
              "^Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: looking at the current directory: Input/output error\n$");
  identity = {};
  identity.main_folder = FolderStatus(65534, 65534, 0755);
  identity.switch_error = EPERM;  // the fakes read `identity` at each call
  EXPECT_EXIT(ActAsMainFolderOwner(), ::testing::ExitedWithCode(5),
              "^Runtime error 5 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: acting as user 65534 \\(group 65534\\), the owner of the main folder: "
              "Operation not permitted\n$");
}

// RENEGADE.DAT's owner chose DataPath: a run still root becomes that user
// before the roster is looked for.
TEST_F(BbsFilesTest, AsRootRenegadeDatsOwnerIsTheRunsUserForGood) {
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
  struct Case {
    const char* what;
    uid_t effective_user;
    uid_t owner;
    Switches made;
  } cases[] = {
      {"root, RENEGADE.DAT root's", 0, 0, {}},
      {"not root", 1000, 65534, {}},
      {"root, RENEGADE.DAT nobody's",
       0,
       65534,
       {"groups 65534", "group 65534 65534 65534", "user 65534 65534 65534"}},
  };
  for (const Case& c : cases) {
    identity = {};
    identity.effective_user = c.effective_user;
    identity.file_owner = c.owner;
    identity.file_group = 4242;
    const ScopedSystemCalls calls(FakeIdentity());
    EXPECT_TRUE(LoadBbsConfig(run)) << c.what;
    EXPECT_EQ(identity.made, c.made) << c.what;
    EXPECT_EQ(DataPath(run).view(), "data/") << c.what;
  }
}

// Still root, a roster in a folder others may write to (another user's, or
// one with group or other write permission) is not followed when it is a
// link (3, the blank screen's number); elsewhere, or when the run is no
// longer root, the kernel's rights decide and the link is followed.
TEST_F(BbsFilesTest, AsRootNoLinkIsFollowedToARosterWhereOthersMayWrite) {
  dir.MakeDirectory("data");
  dir.MakeDirectory("elsewhere");
  dir.WriteFile("elsewhere/MULTNODE.DAT", Roster({1}));
  ASSERT_EQ(symlink("../elsewhere/MULTNODE.DAT", dir.PathOf("data/MULTNODE.DAT").c_str()), 0);
  dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
  ASSERT_TRUE(LoadBbsConfig(run));
  struct Case {
    uid_t effective_user;
    mode_t mode;
    uid_t owner;  // of the data folder
    int failure;
  } cases[] = {{0, 0777, 0, 3}, {0, 0775, 0, 3},    {0, 01777, 0, 3},
               {0, 0755, 0, 0}, {1000, 0777, 0, 0}, {0, 0755, 65534, 3}};
  for (const Case& c : cases) {
    // Only root can give the folder to another user.
    if (c.owner != 0 && geteuid() != 0) continue;
    ASSERT_EQ(lchown(dir.PathOf("data").c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    ForgetLookups(run.host_tree);
    identity = {};
    identity.effective_user = c.effective_user;
    const ScopedSystemCalls calls(FakeIdentity());
    ASSERT_EQ(chmod(dir.PathOf("data").c_str(), c.mode), 0);
    Failure failure{-1, {}};
    EXPECT_EQ(OpenNodeRoster(run, &failure), c.failure == 0) << std::oct << c.mode;
    EXPECT_EQ(failure.number, c.failure) << std::oct << c.mode << " as " << c.effective_user;
    if (run.NodeRoster.fd >= 0) CloseRecordFile(run.NodeRoster);
  }
}

// A roster of any size costs what one of 255 records does: the count reads
// no record past the last node's, and the size gives the rest.
TEST_F(BbsFilesTest, TheCountReadsNoRecordPastTheLastNode) {
  dir.WriteFile("MULTNODE.DAT", Roster(std::vector<unsigned>(300, 1)));
  ASSERT_EQ(truncate(dir.PathOf("MULTNODE.DAT").c_str(), off_t{1000000} * kNodeRecordSize), 0);
  ASSERT_TRUE(OpenNodeRoster(run));
  static int reads = 0;
  reads = 0;
  ScopedSystemCalls calls;
  calls->pread = [](int fd, void* buffer, std::size_t count, off_t offset) {
    ++reads;
    return RealSystemCalls().pread(fd, buffer, count, offset);
  };
  CountActiveNodes(run);
  EXPECT_EQ(run.ActiveNodeCount, 255);
  EXPECT_EQ(reads, 255);
  EXPECT_EQ(RosterSize(run), 1000000u);
}

}  // namespace
}  // namespace mirvak
