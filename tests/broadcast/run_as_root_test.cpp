// A run as root on real trees: whom it becomes, at which file, and what it
// refuses, through the program's own steps (mirvak.cfg, RENEGADE.DAT, the
// roster, the delivery). Each case runs in a child process, since a switch
// of user is for good; the child says who it is after each step, and the
// parent judges.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "broadcast/delivery.h"
#include "broadcast/tool_config.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "support/child_process.h"
#include "support/temp_directory.h"
#include "support/test_console.h"
#include "tools/bbs_tree.h"
#include "tools/file_bytes.h"

namespace mirvak {
namespace {

using testing::ChildRun;
using testing::ConfigRecord;
using testing::CurrentIdentity;
using testing::ForGood;
using testing::IdentityText;
using testing::kBodyReturned;
using testing::kNobody;
using testing::kNogroup;
using testing::Roster;
using testing::RunInChild;
using testing::SayToParent;
using testing::TempDirectory;
using testing::TestConsole;
using testing::ToolConfig;

constexpr uid_t kRoot = 0;

// The tree's parts, each made with its owner and mode; a failure fails the
// test.
void Folder(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) ADD_FAILURE() << "mkdir " << path;
  EXPECT_EQ(chown(path.c_str(), owner, group), 0) << path;
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void File(const std::string& path, const std::string& bytes, uid_t owner, gid_t group,
          mode_t mode) {
  EXPECT_EQ(testing::WriteFileBytes(path, bytes), "");
  EXPECT_EQ(chown(path.c_str(), owner, group), 0) << path;
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void Link(const std::string& path, const std::string& target) {
  EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// A BBS under `root`: main folder bbs/, DataPath `data_path` (data/ in it
// by default), one active node; every part root's, mode 0755 or 0644,
// unless a case's build changes it after.
void Bbs(const std::string& root, uid_t owner = kRoot, gid_t group = kRoot,
         const std::string& data_path = "data/") {
  Folder(root + "/bbs", owner, group, 0755);
  File(root + "/bbs/mirvak.cfg", ToolConfig("Sysop", "[SO]"), owner, group, 0644);
  File(root + "/bbs/RENEGADE.DAT", ConfigRecord(data_path), owner, group, 0644);
}

void DataFolder(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
  Folder(path, owner, group, mode);
  File(path + "/MULTNODE.DAT", Roster({1}), owner, group, 0644);
}

struct RootCase {
  const char* what;
  void (*build)(const std::string& root);
  // What the child says after each step: "cfg", "bbs", "roster", "sent"
  // with who it is then, or "<step> fails <number>: <why>".
  std::vector<std::string> said;
  int exit_status = kBodyReturned;  // a run the program itself ends
  // A piece of what it wrote to standard error then, @ standing for the
  // test's folder.
  const char* error = "";
  const char* message_file = nullptr;  // the one the delivery made, under the root
  uid_t message_owner = kRoot;
};

// Who the child is, as it says it.
const std::string kAsRoot = "root";
std::string AsNobody() {
  return IdentityText(ForGood(kNobody, kNogroup, {kNogroup}));
}

// The why of a failure's text: what follows the name and its host path.
std::string WhyOf(const std::string& what) {
  const std::size_t at = what.rfind("): ");
  return at == std::string::npos ? what : what.substr(at + 3);
}

// Who the child was as it started: root, with the test's groups.
testing::ProcessIdentity starting;

// Who the process is now: "root" while every id and group is as it started,
// else all of them.
std::string Who() {
  const testing::ProcessIdentity now = CurrentIdentity();
  return now == starting ? kAsRoot : IdentityText(now);
}

// The broadcast's steps in the main folder, each followed by who the child
// is; a user it became must have no capability, be no longer dumpable and
// have no way back.
void RunTheSteps(const std::string& main_folder) {
  if (chdir(main_folder.c_str()) != 0) return SayToParent("no main folder");
  starting = CurrentIdentity();
  TestConsole console;
  BroadcastRun run;
  LoadToolConfig(run);
  SayToParent("cfg " + Who());
  Failure failure = LoadBbsConfig(run);
  if (failure.number != 0) {
    return SayToParent("bbs fails " + std::to_string(failure.number) + ": " + WhyOf(failure.what));
  }
  SayToParent("bbs " + Who());
  failure = OpenNodeRoster(run);
  if (failure.number != 0) {
    return SayToParent("roster fails " + std::to_string(failure.number) + ": " +
                       WhyOf(failure.what));
  }
  SayToParent("roster " + Who());
  CountActiveNodes(run);
  run.MessageText = ShortString("hello");
  // A node not reached ends the run with the first one's number, as the
  // program's main ends it, and with the line that names them.
  if (const int status = SendBroadcast(run); status != 0) EndRun(status);
  SayToParent("sent " + Who());
  if (CurrentIdentity() == starting) return;
  const bool back = setresuid(0, 0, 0) == 0 || setuid(0) == 0 || seteuid(0) == 0;
  SayToParent("capabilities " + std::to_string(testing::CapabilitySet("CapEff")) + "/" +
              std::to_string(testing::CapabilitySet("CapPrm")) + " dumpable " +
              std::to_string(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)) +
              (back ? " root again" : " no way back"));
}

const std::string kForGood = "capabilities 0/0 dumpable 0 no way back";

class RunAsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }
};

TEST_F(RunAsRoot, BecomesTheFirstOtherOwnerOnTheWayOrRefuses) {
  const std::string nobody = AsNobody();
  const RootCase cases[] = {
      {"everything root's: the run stays root",
       [](const std::string& root) {
         Bbs(root);
         DataFolder(root + "/bbs/data", kRoot, kRoot, 0755);
       },
       {"cfg root", "bbs root", "roster root", "sent root"},
       kBodyReturned,
       "",
       "bbs/data/MESSAGE.1"},
      {"a main folder of nobody's: nobody before anything is read",
       [](const std::string& root) {
         Bbs(root, kNobody, kNogroup);
         DataFolder(root + "/bbs/data", kNobody, kNogroup, 0755);
       },
       {"cfg " + nobody, "bbs " + nobody, "roster " + nobody, "sent " + nobody, kForGood},
       kBodyReturned,
       "",
       "bbs/data/MESSAGE.1",
       kNobody},
      {"a main folder root:nobody 0775: root's files in it are taken as root",
       [](const std::string& root) {
         Bbs(root);
         Folder(root + "/bbs", kRoot, kNogroup, 0775);
         DataFolder(root + "/bbs/data", kRoot, kRoot, 0755);
       },
       {"cfg root", "bbs root", "roster root", "sent root"},
       kBodyReturned,
       "",
       "bbs/data/MESSAGE.1"},
      {"a data folder of nobody's in a shared main folder: nobody from the roster on",
       [](const std::string& root) {
         Bbs(root);
         Folder(root + "/bbs", kRoot, kNogroup, 0775);
         DataFolder(root + "/bbs/data", kNobody, kNogroup, 0755);
       },
       {"cfg root", "bbs root", "roster " + nobody, "sent " + nobody, kForGood},
       kBodyReturned,
       "",
       "bbs/data/MESSAGE.1",
       kNobody},
      {"mirvak.cfg nobody's: nobody from mirvak.cfg on",
       [](const std::string& root) {
         Bbs(root, kNobody, kNogroup);
         Folder(root + "/bbs", kRoot, kRoot, 0755);
         DataFolder(root + "/bbs/data", kNobody, kNogroup, 0755);
       },
       {"cfg " + nobody, "bbs " + nobody, "roster " + nobody, "sent " + nobody, kForGood},
       kBodyReturned,
       "",
       "bbs/data/MESSAGE.1",
       kNobody},
      // Once the user, the kernel judges: nobody may not write root's file.
      {"mirvak.cfg nobody's, RENEGADE.DAT root's: the user may not open it",
       [](const std::string& root) {
         Bbs(root);
         File(root + "/bbs/mirvak.cfg", ToolConfig("Sysop", "[SO]"), kNobody, kNogroup, 0644);
       },
       {"cfg " + nobody, "bbs fails 5: Permission denied"}},
      // mirvak.cfg is root's alone to read: read before the switch.
      {"RENEGADE.DAT nobody's: root reads mirvak.cfg, nobody the rest",
       [](const std::string& root) {
         Bbs(root);
         EXPECT_EQ(chmod((root + "/bbs/mirvak.cfg").c_str(), 0600), 0);
         File(root + "/bbs/RENEGADE.DAT", ConfigRecord("data/"), kNobody, kNogroup, 0644);
         DataFolder(root + "/bbs/data", kNobody, kNogroup, 0755);
       },
       {"cfg root", "bbs " + nobody, "roster " + nobody, "sent " + nobody, kForGood},
       kBodyReturned,
       "",
       "bbs/data/MESSAGE.1",
       kNobody},
      // The folder is judged before what is in it: nobody opens the files
      // of root's there as nobody may.
      {"a main folder of nobody's with a mirvak.cfg of root's alone",
       [](const std::string& root) {
         Bbs(root, kNobody, kNogroup);
         File(root + "/bbs/mirvak.cfg", ToolConfig("Sysop", "[SO]"), kRoot, kRoot, 0600);
       },
       {},
       5,
       "mirvak.cfg: Permission denied"},
      {"a data folder of nobody's holding a roster of root's",
       [](const std::string& root) {
         Bbs(root);
         DataFolder(root + "/bbs/data", kNobody, kNogroup, 0755);
         File(root + "/bbs/data/MULTNODE.DAT", Roster({1}), kRoot, kRoot, 0644);
       },
       {"cfg root", "bbs root", "roster fails 5: Permission denied"}},
      // A message file is no step of the way: nobody's own in a data folder
      // of root's alone is appended to as root, who then makes the next.
      {"a message file of nobody's in a data folder of root's alone",
       [](const std::string& root) {
         Bbs(root);
         DataFolder(root + "/bbs/data", kRoot, kRoot, 0755);
         File(root + "/bbs/data/MULTNODE.DAT", Roster({1, 1}), kRoot, kRoot, 0644);
         File(root + "/bbs/data/MESSAGE.1", "", kNobody, kNogroup, 0600);
       },
       {"cfg root", "bbs root", "roster root", "sent root"},
       kBodyReturned,
       "",
       "bbs/data/MESSAGE.2"},
      {"mirvak.cfg root's 0664: refused",
       [](const std::string& root) {
         Bbs(root);
         EXPECT_EQ(chmod((root + "/bbs/mirvak.cfg").c_str(), 0664), 0);
       },
       {},
       5,
       "mirvak.cfg: root's, but others may write to it"},
      {"RENEGADE.DAT root's 0664: refused",
       [](const std::string& root) {
         Bbs(root);
         EXPECT_EQ(chmod((root + "/bbs/RENEGADE.DAT").c_str(), 0664), 0);
         DataFolder(root + "/bbs/data", kRoot, kRoot, 0755);
       },
       {"cfg root",
        "bbs fails 5: root's, but others may write to it, so it could send root's writes "
        "anywhere; run mirvak as the BBS's user, or give the file to that user"}},
      {"a data path through a folder of nobody's: nobody from that folder on",
       [](const std::string& root) {
         Bbs(root, kRoot, kRoot, root + "/srv/bbs/data/");
         Folder(root + "/srv", kRoot, kRoot, 0755);
         Folder(root + "/srv/bbs", kNobody, kNogroup, 0755);
         DataFolder(root + "/srv/bbs/data", kNobody, kNogroup, 0755);
       },
       {"cfg root", "bbs root", "roster " + nobody, "sent " + nobody, kForGood},
       kBodyReturned,
       "",
       "srv/bbs/data/MESSAGE.1",
       kNobody},
      // Followed as root because root alone may change the folder the link
      // stands in; the way to its target is judged as any other.
      {"a link in a folder of root's alone into a folder of nobody's",
       [](const std::string& root) {
         Bbs(root);
         Folder(root + "/home", kNobody, kNogroup, 0755);
         DataFolder(root + "/home/data", kNobody, kNogroup, 0755);
         Link(root + "/bbs/data", "../home/data");
       },
       {"cfg root", "bbs root", "roster " + nobody, "sent " + nobody, kForGood},
       kBodyReturned,
       "",
       "home/data/MESSAGE.1",
       kNobody},
      {"a link in a main folder root:nobody 0775: refused",
       [](const std::string& root) {
         Bbs(root);
         Folder(root + "/bbs", kRoot, kNogroup, 0775);
         DataFolder(root + "/elsewhere", kRoot, kRoot, 0755);
         Link(root + "/bbs/data", "../elsewhere");
       },
       {"cfg root", "bbs root", "roster fails 3: a link, not followed where others may write"}},
      {"a link as the roster in a data folder root 1777: refused",
       [](const std::string& root) {
         Bbs(root);
         Folder(root + "/bbs/data", kRoot, kRoot, 01777);
         File(root + "/roster", Roster({1}), kRoot, kRoot, 0644);
         Link(root + "/bbs/data/MULTNODE.DAT", "../../roster");
       },
       {"cfg root", "bbs root", "roster fails 3: a link, not followed where others may write"}},
      {"mirvak.cfg a link in a main folder root 1777: refused",
       [](const std::string& root) {
         Bbs(root);
         Folder(root + "/bbs", kRoot, kRoot, 01777);
         EXPECT_EQ(rename((root + "/bbs/mirvak.cfg").c_str(), (root + "/mirvak.cfg").c_str()), 0);
         Link(root + "/bbs/mirvak.cfg", "../mirvak.cfg");
       },
       {},
       3,
       "mirvak.cfg: a link, not followed where others may write"},
      {"a roster with a second link in a data folder root 1777: refused",
       [](const std::string& root) {
         Bbs(root);
         DataFolder(root + "/bbs/data", kRoot, kRoot, 01777);
         EXPECT_EQ(link((root + "/bbs/data/MULTNODE.DAT").c_str(), (root + "/roster").c_str()), 0);
       },
       {"cfg root", "bbs root",
        "roster fails 5: a file with more than one link, not taken where others may write"}},
      {"a message file with a second link in a data folder root 0775: refused",
       [](const std::string& root) {
         Bbs(root);
         DataFolder(root + "/bbs/data", kRoot, kNogroup, 0775);
         File(root + "/kept", "", kRoot, kRoot, 0644);
         EXPECT_EQ(link((root + "/kept").c_str(), (root + "/bbs/data/MESSAGE.1").c_str()), 0);
       },
       {"cfg root", "bbs root", "roster root"},
       5,
       "not reached: node 1 (data/MESSAGE.1 (@/bbs/data/MESSAGE.1): a file with more than one "
       "link, not taken where others may write)\n"},
      {"RENEGADE.DAT with a second link in a main folder root 0777: refused",
       [](const std::string& root) {
         Bbs(root);
         Folder(root + "/bbs", kRoot, kRoot, 0777);
         EXPECT_EQ(link((root + "/bbs/RENEGADE.DAT").c_str(), (root + "/config").c_str()), 0);
       },
       {"cfg root",
        "bbs fails 5: a file with more than one link, not taken where others may write"}},
  };
  for (const RootCase& c : cases) {
    TempDirectory dir;
    const std::string root = dir.path();
    // Others may pass through it, so that a run that became nobody may too.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    c.build(root);
    if (::testing::Test::HasFatalFailure()) return;
    const ChildRun run = RunInChild([&root] { RunTheSteps(root + "/bbs"); });
    EXPECT_EQ(run.said, c.said) << c.what;
    EXPECT_EQ(run.exit_status, c.exit_status) << c.what << ": " << run.errors;
    const std::string error = std::regex_replace(c.error, std::regex("@"), root);
    EXPECT_NE(run.errors.find(error), std::string::npos) << c.what << ": " << run.errors;
    // The record went in as the run was by then.
    if (c.message_file != nullptr) {
      struct stat message {};
      ASSERT_EQ(::stat((root + "/" + c.message_file).c_str(), &message), 0) << c.what;
      EXPECT_EQ(message.st_uid, c.message_owner) << c.what;
      EXPECT_EQ(testing::ReadFileBytes(root + "/" + c.message_file),
                testing::BroadcastRecord("[SO]", "Sysop", "hello"))
          << c.what;
    }
  }
}

}  // namespace
}  // namespace mirvak
