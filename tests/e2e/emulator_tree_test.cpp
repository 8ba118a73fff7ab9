// A BBS kept the way a DOS emulator keeps it: RENEGADE.DAT names its data
// folder with a drive letter and backslashes, and the host names come in any
// case. The program, run in the BBS's main folder, delivers into the files
// the BBS reads, creates nothing under a DOS name, and, run as root, writes
// into a data folder of the BBS's own user as that user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The user and group of the BBS's node processes.
constexpr uid_t kBbsUser = 65534;
constexpr gid_t kBbsGroup = 65534;

// Every entry under `root`, folders and links too, as relative paths.
std::set<std::string> EntriesUnder(const std::string& root) {
  std::set<std::string> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    entries.insert(fs::relative(entry.path(), root).string());
  }
  return entries;
}

// The BBS's main folder is drive_c/rg, the host folder of C:\RG; nodes 1
// and 2 are active.
class EmulatorTree : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.main_folder = "drive_c/rg";
    tree_.data_path = "C:\\RG\\DATA\\";
    tree_.data_folder = "drive_c/rg/DATA";
    tree_.markers = {1, 1};
  }

  bool LayOut() { return MakeBbsTree(directory_, tree_); }

  // The file's name made lower case, as an archive or another tool may leave it.
  bool MakeLowerCase(const std::string& folder, const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::error_code error;
    fs::rename(directory_.PathOf(folder + "/" + name), directory_.PathOf(folder + "/" + lower),
               error);
    EXPECT_FALSE(error) << name << ": " << error.message();
    return !error;
  }

  RunOptions Options() const {
    RunOptions options = OptionsIn(directory_);
    options.working_directory = directory_.PathOf(tree_.main_folder);
    return options;
  }

  // Runs the program in the main folder, types `message` and Enter, and
  // waits for the end.
  Result Send(const std::string& message) {
    if (!StartAtField(session_, Options())) return Result{};
    session_.Type(message + "\r");
    return session_.Finish();
  }

  std::string Data(const std::string& name) const {
    return directory_.ReadFile(tree_.data_folder + "/" + name);
  }

  BbsTree tree_;
  TempDirectory directory_;
  Session session_;
  const std::string record_ = BroadcastRecord("[SO]", "Sysop", "hello");
};

// C: is the nearest folder upward from the main folder under which RG\DATA
// is found: drive_c, where it is rg/DATA.
TEST_F(EmulatorTree, InfersTheDriveFromTheMainFolder) {
  ASSERT_TRUE(LayOut());
  ExpectCleanEnd(Send("hello"));

  EXPECT_EQ(MessageFiles(directory_, tree_), (Names{"MESSAGE.1", "MESSAGE.2"}));
  EXPECT_EQ(Data("MESSAGE.1"), record_);
  EXPECT_EQ(Data("MESSAGE.2"), record_);
}

// A mapping line names the drive's folder, which no folder above the main
// folder would give.
TEST_F(EmulatorTree, TakesTheDriveFromAMappingLine) {
  tree_.main_folder = "bbs";
  tree_.data_path = "G:\\RG\\DATA\\";
  tree_.data_folder = "dos/g/RG/DATA";
  ASSERT_TRUE(LayOut());
  ASSERT_TRUE(directory_.WriteFile("bbs/mirvak.cfg",
                                   "Sysop\r\n[SO]\r\nG: " + directory_.PathOf("dos/g") + "\r\n"));
  ExpectCleanEnd(Send("hello"));

  EXPECT_EQ(MessageFiles(directory_, tree_), (Names{"MESSAGE.1", "MESSAGE.2"}));
  EXPECT_EQ(Data("MESSAGE.2"), record_);
}

// rg/data/multnode.dat and rg/renegade.dat are the files the BBS means; a
// message file that does not exist in any case gets the name as formed.
TEST_F(EmulatorTree, FindsEveryNameInAnyCase) {
  tree_.data_folder = "drive_c/rg/data";
  ASSERT_TRUE(LayOut());
  ASSERT_TRUE(MakeLowerCase(tree_.main_folder, "RENEGADE.DAT"));
  ASSERT_TRUE(MakeLowerCase(tree_.data_folder, "MULTNODE.DAT"));
  ExpectCleanEnd(Send("hello"));

  EXPECT_EQ(Data("MESSAGE.1"), record_);
  EXPECT_EQ(Data("MESSAGE.2"), record_);
}

// The existing message.1 is the node's file: appended to, nothing beside it.
TEST_F(EmulatorTree, AppendsToAMessageFileOfAnotherCase) {
  ASSERT_TRUE(LayOut());
  ASSERT_TRUE(directory_.WriteFile(tree_.data_folder + "/message.1", "\x05older"));
  ExpectCleanEnd(Send("hello"));

  EXPECT_EQ(Data("message.1"), "\x05older" + record_);
  EXPECT_FALSE(directory_.Exists(tree_.data_folder + "/MESSAGE.1"));
  EXPECT_EQ(Data("MESSAGE.2"), record_);
}

// Of MESSAGE.1 and message.1, the name as formed is the node's file.
TEST_F(EmulatorTree, PrefersTheExactNameToAnotherCase) {
  ASSERT_TRUE(LayOut());
  ASSERT_TRUE(directory_.WriteFile(tree_.data_folder + "/MESSAGE.1", "\x05exact"));
  ASSERT_TRUE(directory_.WriteFile(tree_.data_folder + "/message.1", "\x05other"));
  ExpectCleanEnd(Send("hello"));

  EXPECT_EQ(Data("MESSAGE.1"), "\x05exact" + record_);
  EXPECT_EQ(Data("message.1"), "\x05other");
}

// A drive neither mapped nor found above the main folder: the roster is not
// found, so the screen stays blank, and no file or folder is made anywhere
// (none named Q:\BBS\DATA\MULTNODE.DAT either).
TEST_F(EmulatorTree, NeitherOpensNorCreatesUnderAnUnknownDrive) {
  tree_.data_path = "Q:\\BBS\\DATA\\";
  ASSERT_TRUE(LayOut());
  const std::set<std::string> before = EntriesUnder(directory_.path());
  Session session;
  const Result result = RunToEnd(Options(), session);

  EXPECT_TRUE(result.exited) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error,
            ExplanationLine("Q:\\BBS\\DATA\\MULTNODE.DAT: drive Q: has no host folder; map it in "
                            "mirvak.cfg (\"Q: /host/folder\")"));
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_TRUE(session.screen().AllBlank()) << session.Dump();
  EXPECT_EQ(EntriesUnder(directory_.path()), before);
}

// Run as root into a data folder of the BBS's own user: a created file is
// that user's, and a link planted as a message file cannot make root append
// to a file of root's.
class EmulatorTreeAsRoot : public EmulatorTree {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    EmulatorTree::SetUp();
    // Node 2 gets a new file, node 7 finds the link.
    tree_.markers = {0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(LayOut());
    // mkdtemp's folder is root's alone; the BBS's user must reach its own.
    ASSERT_EQ(chmod(directory_.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(directory_.PathOf(tree_.data_folder).c_str(), kBbsUser, kBbsGroup), 0);
    ASSERT_EQ(
        chown(directory_.PathOf(tree_.data_folder + "/MULTNODE.DAT").c_str(), kBbsUser, kBbsGroup),
        0);
    ASSERT_TRUE(directory_.MakeDirectory("root_only"));
    ASSERT_EQ(chmod(directory_.PathOf("root_only").c_str(), 0700), 0);
    ASSERT_TRUE(directory_.WriteFile("root_only/secret", "root's own"));
    ASSERT_EQ(chmod(directory_.PathOf("root_only/secret").c_str(), 0600), 0);
    ASSERT_EQ(symlink(directory_.PathOf("root_only/secret").c_str(),
                      directory_.PathOf(tree_.data_folder + "/MESSAGE.7").c_str()),
              0);
  }
};

TEST_F(EmulatorTreeAsRoot, DeliversAsTheOwnerOfTheDataFolder) {
  const Result result = Send("hello");
  EXPECT_TRUE(result.exited && result.exit_status == 5) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error,
            ExplanationLine("not reached: node 7 (C:\\RG\\DATA\\MESSAGE.7 (" +
                            directory_.PathOf(tree_.data_folder + "/MESSAGE.7") +
                            "): Permission denied)"));

  struct stat status {};
  ASSERT_EQ(stat(directory_.PathOf(tree_.data_folder + "/MESSAGE.2").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, kBbsUser);
  EXPECT_EQ(status.st_gid, kBbsGroup);
  EXPECT_EQ(Data("MESSAGE.2"), record_);

  EXPECT_EQ(directory_.ReadFile("root_only/secret"), "root's own");
  EXPECT_TRUE(RowShows(session_.screen(), 10, {{"Unable to Modify MESSAGE.7!!", 1}}))
      << session_.Dump();
}

}  // namespace
}  // namespace mirvak::e2e
