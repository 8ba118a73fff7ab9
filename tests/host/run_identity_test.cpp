#include "host/run_identity.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "host/system_calls.h"
#include "runtime/failure.h"
#include "support/child_process.h"
#include "support/temp_directory.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::ChildRun;
using testing::CurrentIdentity;
using testing::ForGood;
using testing::IdentityText;
using testing::kBodyReturned;
using testing::kNobody;
using testing::kNogroup;
using testing::RunInChild;
using testing::SayToParent;

// 4242 is a group nobody is not in, 4243 a user the user database does not
// know.
constexpr gid_t kOtherGroup = 4242;
constexpr uid_t kUnknownUser = 4243;

// A user database of one user, "bbs" (uid 1000), and what it was asked.
struct FakeDatabase {
  int pwuid_error = 0;   // returned by every look-up
  int pwuid_ranges = 0;  // ERANGE this many times first
  bool known = true;     // whether uid 1000 is found
  std::vector<gid_t> groups = {1000, 20, kOtherGroup};
  int grouplist_failures = 0;  // -1 without growing the count this many times
};
FakeDatabase database;
std::size_t largest_buffer = 0;  // asked of the user database

int FakeGetpwuidR(uid_t user, struct passwd* entry, char* buffer, std::size_t size,
                  struct passwd** found) {
  largest_buffer = std::max(largest_buffer, size);
  *found = nullptr;
  if (database.pwuid_ranges > 0) {
    --database.pwuid_ranges;
    return ERANGE;
  }
  if (database.pwuid_error != 0) return database.pwuid_error;
  if (user != 1000 || !database.known) return 0;
  std::strcpy(buffer, "bbs");
  entry->pw_name = buffer;
  entry->pw_uid = 1000;
  entry->pw_gid = 1000;
  *found = entry;
  return 0;
}

int FakeGetgrouplist(const char* user, gid_t group, gid_t* groups, int* count) {
  EXPECT_STREQ(user, "bbs");
  EXPECT_EQ(group, 1000u);
  if (database.grouplist_failures > 0) {
    --database.grouplist_failures;
    errno = EIO;
    return -1;
  }
  const int needed = static_cast<int>(database.groups.size());
  if (*count < needed) {
    *count = needed;
    return -1;
  }
  std::copy(database.groups.begin(), database.groups.end(), groups);
  *count = needed;
  return needed;
}

// GroupsOf over the fake database.
std::optional<UserGroups> GroupsFromTheFake(uid_t user, gid_t fallback_group) {
  ScopedSystemCalls calls;
  calls->getpwuid_r = FakeGetpwuidR;
  calls->getgrouplist = FakeGetgrouplist;
  return GroupsOf(user, fallback_group);
}

TEST(GroupsOf, TakesTheUsersGroupsFromTheUserDatabase) {
  const std::vector<gid_t> many_groups = [] {
    std::vector<gid_t> groups;
    for (gid_t g = 1000; g < 1040; ++g) groups.push_back(g);
    return groups;
  }();
  struct Case {
    const char* what;
    FakeDatabase database;
    uid_t user;
    int failure;
    UserGroups expected;
  } cases[] = {
      {"a known user", {}, 1000, 0, {1000, {1000, 20, kOtherGroup}}},
      {"an unknown user gets the fallback alone", {.known = false}, 1000, 0, {77, {77}}},
      {"not found as an error number", {.pwuid_error = ENOENT}, 1000, 0, {77, {77}}},
      {"a database that fails", {.pwuid_error = EIO}, 1000, 31, {}},
      {"an entry larger than the buffer", {.pwuid_ranges = 3}, 1000, 0, {1000, {1000, 20, 4242}}},
      {"more groups than first room for", {.groups = many_groups}, 1000, 0, {1000, many_groups}},
      {"a group list that fails", {.grouplist_failures = 1}, 1000, 31, {}},
  };
  for (const Case& c : cases) {
    database = c.database;
    const std::optional<UserGroups> got = GroupsFromTheFake(c.user, 77);
    EXPECT_EQ(TakeFailure(), c.failure) << c.what;
    ASSERT_EQ(got.has_value(), c.failure == 0) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->primary, c.expected.primary) << c.what;
    EXPECT_EQ(got->groups, c.expected.groups) << c.what;
  }
  database = {.pwuid_ranges = 3};
  largest_buffer = 0;
  EXPECT_TRUE(GroupsFromTheFake(1000, 77).has_value());
  EXPECT_EQ(TakeFailure(), 0);
  EXPECT_GE(largest_buffer, 8u * 1024);
}

TEST(GroupsOf, ReadsTheSystemsUserDatabase) {
  const std::optional<UserGroups> nobody = GroupsOf(kNobody, kOtherGroup);
  ASSERT_TRUE(nobody.has_value());
  EXPECT_EQ(nobody->primary, kNogroup);
  EXPECT_NE(std::find(nobody->groups.begin(), nobody->groups.end(), kNogroup),
            nobody->groups.end());
  EXPECT_EQ(std::find(nobody->groups.begin(), nobody->groups.end(), kOtherGroup),
            nobody->groups.end());

  const std::optional<UserGroups> unknown = GroupsOf(kUnknownUser, kOtherGroup);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->primary, kOtherGroup);
  EXPECT_EQ(unknown->groups, std::vector<gid_t>{kOtherGroup});
  EXPECT_EQ(TakeFailure(), 0);
}

// A folder's status as the rule reads it.
struct stat Status(mode_t type, uid_t owner, mode_t mode, nlink_t links = 1) {
  struct stat status {};
  status.st_mode = type | mode;
  status.st_uid = owner;
  status.st_gid = kOtherGroup;
  status.st_nlink = links;
  return status;
}

// Others may put entries in a folder of root's with a group or other write
// bit, sticky or not; root alone may change one without. A folder of
// another user's is neither: the run becomes that user before it looks in.
TEST(IsShared, AndMayFollowLinkInTellRootsFoldersByTheirWriteBits) {
  const struct {
    uid_t owner;
    mode_t mode;
    bool shared;
    bool may_follow;
  } cases[] = {
      {0, 0755, false, true},        {0, 0700, false, true},        {0, 01755, false, true},
      {0, 02755, false, true},       {0, 0775, true, false},        {0, 0757, true, false},
      {0, 0770, true, false},        {0, 01777, true, false},       {0, 02775, true, false},
      {0, 0777, true, false},        {kNobody, 0755, false, false}, {kNobody, 0777, false, false},
      {kNobody, 0700, false, false},
  };
  for (const auto& c : cases) {
    const struct stat folder = Status(S_IFDIR, c.owner, c.mode);
    EXPECT_EQ(IsShared(folder), c.shared) << c.owner << " " << std::oct << c.mode;
    EXPECT_EQ(MayFollowLinkIn(folder), c.may_follow) << c.owner << " " << std::oct << c.mode;
  }
}

enum class Kind { kFolder, kFile };
enum class Where { kOwn, kShared };  // in a folder root alone may change, or a shared one
using Use = FileUse;

struct JudgeCase {
  bool root;
  Where where;
  Use use;
  Kind kind;
  uid_t owner;
  mode_t mode;
  nlink_t links;
  Verdict verdict;
  const char* why = nullptr;  // a piece of a refusal's text
};

const char* const kOthersWrite = "others may write to it";
const char* const kLinks = "more than one link";

TEST(Judge, DecidesEachEntryByWhoOwnsItAndWhoMayChangeIt) {
  using enum Verdict;
  const JudgeCase cases[] = {
      // Not root: the kernel judges every entry.
      {false, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0666, 1, kTake},
      {false, Where::kShared, Use::kData, Kind::kFile, 0, 0644, 2, kTake},
      {false, Where::kOwn, Use::kData, Kind::kFolder, kNobody, 0755, 2, kTake},
      {false, Where::kShared, Use::kSettings, Kind::kFile, kNobody, 0664, 2, kTake},
      // Root's folders are taken, shared ones too: what is in them is judged.
      {true, Where::kOwn, Use::kData, Kind::kFolder, 0, 0755, 2, kTake},
      {true, Where::kOwn, Use::kData, Kind::kFolder, 0, 0775, 2, kTake},
      {true, Where::kShared, Use::kData, Kind::kFolder, 0, 01777, 2, kTake},
      {true, Where::kShared, Use::kData, Kind::kFolder, 0, 02775, 5, kTake},
      // Another user's folder or file: the run becomes that user.
      {true, Where::kOwn, Use::kData, Kind::kFolder, kNobody, 0755, 2, kBecomeOwner},
      {true, Where::kShared, Use::kData, Kind::kFolder, kNobody, 0700, 2, kBecomeOwner},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, kNobody, 0644, 1, kBecomeOwner},
      {true, Where::kShared, Use::kSettings, Kind::kFile, kNobody, 0666, 1, kBecomeOwner},
      {true, Where::kShared, Use::kData, Kind::kFile, kNobody, 0600, 1, kBecomeOwner},
      {true, Where::kOwn, Use::kData, Kind::kFile, kNobody, 0600, 2, kBecomeOwner},
      // A second link in a shared folder names no user, whoever owns the
      // file: a member of the folder's group may have linked another user's.
      {true, Where::kShared, Use::kSettings, Kind::kFile, kNobody, 0666, 2, kRefuse, kLinks},
      {true, Where::kShared, Use::kData, Kind::kFile, kNobody, 0600, 2, kRefuse, kLinks},
      // Root's settings: refused when others may write them, as that
      // decides where root writes.
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0644, 1, kTake},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0755, 1, kTake},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0664, 1, kRefuse, kOthersWrite},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0666, 1, kRefuse, kOthersWrite},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0646, 1, kRefuse, kOthersWrite},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0775, 1, kRefuse, kOthersWrite},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 02775, 1, kRefuse, kOthersWrite},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 01777, 1, kRefuse, kOthersWrite},
      {true, Where::kShared, Use::kSettings, Kind::kFile, 0, 0644, 1, kTake},
      {true, Where::kOwn, Use::kSettings, Kind::kFile, 0, 0644, 2, kTake},
      // A second link in a shared folder may be anyone's doing.
      {true, Where::kShared, Use::kSettings, Kind::kFile, 0, 0644, 2, kRefuse, kLinks},
      {true, Where::kShared, Use::kSettings, Kind::kFile, 0, 0664, 2, kRefuse},
      // Root's data: others may write it, but one link only where others
      // may change the folder.
      {true, Where::kOwn, Use::kData, Kind::kFile, 0, 0666, 1, kTake},
      {true, Where::kShared, Use::kData, Kind::kFile, 0, 0666, 1, kTake},
      {true, Where::kShared, Use::kData, Kind::kFile, 0, 02775, 1, kTake},
      {true, Where::kOwn, Use::kData, Kind::kFile, 0, 0644, 2, kTake},
      {true, Where::kShared, Use::kData, Kind::kFile, 0, 0644, 2, kRefuse, kLinks},
      {true, Where::kShared, Use::kData, Kind::kFile, 0, 0666, 3, kRefuse, kLinks},
      // A message file is no step of the way: another user's is appended to
      // as the run is; root's are judged as data.
      {true, Where::kOwn, Use::kMessage, Kind::kFile, kNobody, 0644, 1, kTake},
      {true, Where::kShared, Use::kMessage, Kind::kFile, kNobody, 0666, 1, kTake},
      {true, Where::kShared, Use::kMessage, Kind::kFile, kNobody, 0666, 2, kRefuse, kLinks},
      {true, Where::kOwn, Use::kMessage, Kind::kFile, 0, 0666, 1, kTake},
      {true, Where::kShared, Use::kMessage, Kind::kFile, 0, 0644, 1, kTake},
      {true, Where::kShared, Use::kMessage, Kind::kFile, 0, 0644, 2, kRefuse, kLinks},
      {false, Where::kShared, Use::kMessage, Kind::kFile, 0, 0644, 2, kTake},
  };
  for (const JudgeCase& c : cases) {
    const EntryOnTheWay entry{
        .root = c.root,
        .use = c.use,
        .in_shared = c.where == Where::kShared,
        .status = Status(c.kind == Kind::kFolder ? S_IFDIR : S_IFREG, c.owner, c.mode, c.links)};
    const Judgement got = Judge(entry);
    const std::string what =
        std::string(c.root ? "root" : "user") + (c.where == Where::kShared ? " shared" : " own") +
        (c.use == Use::kSettings  ? " settings"
         : c.use == Use::kMessage ? " message"
                                  : " data") +
        (c.kind == Kind::kFolder ? " folder" : " file") + " owner " + std::to_string(c.owner) +
        " mode " + std::to_string(c.mode) + " links " + std::to_string(c.links);
    EXPECT_EQ(got.verdict, c.verdict) << what;
    if (c.verdict == Verdict::kRefuse) {
      ASSERT_NE(got.why, nullptr) << what;
      if (c.why != nullptr) {
        EXPECT_NE(std::strstr(got.why, c.why), nullptr) << got.why;
      }
    }
  }
}

// The switch, call by call through the table: no real switch is made, so
// these run as any user. Each call is said to the parent when the switch
// runs in a child.
std::vector<std::string> switches;
std::string failing_call;  // fails the first time it is made
int failing_errno = 0;

std::string Ids(std::initializer_list<unsigned> ids) {
  std::string text;
  for (const unsigned id : ids) text += " " + std::to_string(id);
  return text;
}

int Made(const std::string& call, const std::string& arguments) {
  switches.push_back(call + arguments);
  SayToParent(call + arguments);
  if (call != failing_call) return 0;
  failing_call.clear();
  errno = failing_errno;
  return -1;
}

void RecordSwitchCalls(ScopedSystemCalls& calls) {
  calls->getpwuid_r = FakeGetpwuidR;
  calls->getgrouplist = FakeGetgrouplist;
  calls->setgroups = [](std::size_t size, const gid_t* groups) {
    std::string made;
    for (std::size_t i = 0; i < size; ++i) made += " " + std::to_string(groups[i]);
    return Made("setgroups", made);
  };
  calls->setresgid = [](gid_t r, gid_t e, gid_t s) { return Made("setresgid", Ids({r, e, s})); };
  calls->setresuid = [](uid_t r, uid_t e, uid_t s) { return Made("setresuid", Ids({r, e, s})); };
  calls->set_not_dumpable = [] { return Made("set_not_dumpable", ""); };
}

// The groups need root, and so do the group ids while the user ids are
// root's: that order, all three ids of each, and no longer dumpable last.
TEST(BecomeUser, SetsGroupsThenGroupIdsThenUserIdsThenUndumpable) {
  const struct {
    const char* what;
    FakeDatabase database;
    uid_t user;
    std::vector<std::string> calls;
  } cases[] = {
      {"a known user",
       {},
       1000,
       {"setgroups 1000 20 4242", "setresgid 1000 1000 1000", "setresuid 1000 1000 1000",
        "set_not_dumpable"}},
      {"a user the database does not know",
       {.known = false},
       1000,
       {"setgroups 77", "setresgid 77 77 77", "setresuid 1000 1000 1000", "set_not_dumpable"}},
  };
  for (const auto& c : cases) {
    database = c.database;
    failing_call.clear();
    switches.clear();
    RunIdentity identity{.root = true};
    {
      ScopedSystemCalls calls;
      RecordSwitchCalls(calls);
      BecomeUser(identity, c.user, 77, "the folder");
    }
    EXPECT_EQ(TakeFailure(), 0) << c.what;
    EXPECT_EQ(switches, c.calls) << c.what;
    EXPECT_FALSE(identity.root) << c.what;
  }
}

// Half switched, the run must open nothing more: the failed call is the
// last one made, and the run ends with its failure report.
TEST(BecomeUser, AFailedCallEndsTheRunWithItsReport) {
  const std::string groups = "setgroups 1000 20 4242";
  const std::string group = "setresgid 1000 1000 1000";
  const std::string user = "setresuid 1000 1000 1000";
  const std::string switch_text =
      "mirvak: acting as user 1000 \\(group 1000\\), the owner of /srv/bbs/rg: ";
  const struct {
    const char* what;
    FakeDatabase database;
    const char* failing;
    int error;
    int status;
    std::vector<std::string> calls;
    std::string report;  // the line after the report's first
  } cases[] = {
      {"the groups", {}, "setgroups", EPERM, 5, {groups}, switch_text + "Operation not permitted"},
      {"the group ids",
       {},
       "setresgid",
       EINVAL,
       87,
       {groups, group},
       switch_text + "Invalid argument"},
      {"the user ids",
       {},
       "setresuid",
       EAGAIN,
       33,
       {groups, group, user},
       switch_text + "Resource temporarily unavailable"},
      {"no longer dumpable",
       {},
       "set_not_dumpable",
       EINVAL,
       87,
       {groups, group, user, "set_not_dumpable"},
       "mirvak: making the run undumpable as user 1000: Invalid argument"},
      {"the user database",
       {.pwuid_error = EIO},
       "",
       0,
       31,
       {},
       "mirvak: looking up user 1000 in the user database: Input/output error"},
      {"the group list",
       {.grouplist_failures = 1},
       "",
       0,
       31,
       {},
       "mirvak: looking up the groups of user 1000: Input/output error"},
  };
  for (const auto& c : cases) {
    database = c.database;
    failing_call = c.failing;
    failing_errno = c.error;
    const ChildRun run = RunInChild([] {
      ScopedSystemCalls calls;
      RecordSwitchCalls(calls);
      RunIdentity identity{.root = true};
      BecomeUser(identity, 1000, 77, "/srv/bbs/rg");
      SayToParent("returned");
    });
    EXPECT_EQ(run.exit_status, c.status) << c.what;
    EXPECT_EQ(run.said, c.calls) << c.what;
    const std::regex report("Runtime error " + std::to_string(c.status) +
                            " at [0-9A-F]{8} TID=1\\.\r\n" + c.report + "\n");
    EXPECT_TRUE(std::regex_match(run.errors, report)) << c.what << ": " << run.errors;
  }
  failing_call.clear();
}

class AsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }
};

// What su and cron give a job: the user's groups, every id theirs, no
// capability left, not dumpable, and no way back to root; a user the
// database does not know gets the fallback group alone.
TEST_F(AsRoot, BecomeUserIsForGood) {
  testing::TempDirectory dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_TRUE(dir.WriteFile("roots", "root's alone"));
  ASSERT_EQ(chmod(dir.PathOf("roots").c_str(), 0600), 0);
  static std::string roots_file;
  roots_file = dir.PathOf("roots");
  const struct {
    uid_t user;
    testing::ProcessIdentity expected;
  } cases[] = {
      {kNobody, ForGood(kNobody, kNogroup, {kNogroup})},
      {kUnknownUser, ForGood(kUnknownUser, kOtherGroup, {kOtherGroup})},
  };
  for (const auto& c : cases) {
    static uid_t user;
    user = c.user;
    const ChildRun run = RunInChild([] {
      // Dumpable as it starts, so that the switch is what makes it not.
      prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
      RunIdentity identity{.root = true};
      BecomeUser(identity, user, kOtherGroup, "the folder");
      SayToParent(IdentityText(CurrentIdentity()));
      SayToParent(identity.root ? "root" : "not root");
      SayToParent("effective " + std::to_string(testing::CapabilitySet("CapEff")) + " permitted " +
                  std::to_string(testing::CapabilitySet("CapPrm")));
      SayToParent("dumpable " + std::to_string(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)));
      const gid_t root_group = 0;
      const bool back = setresuid(0, 0, 0) == 0 || setuid(0) == 0 || seteuid(0) == 0 ||
                        setresgid(0, 0, 0) == 0 || setgroups(1, &root_group) == 0;
      SayToParent(back ? "root again" : "no way back");
      const int fd = open(roots_file.c_str(), O_RDONLY);
      SayToParent(fd < 0 && errno == EACCES ? "root's file refused" : "root's file opened");
    });
    EXPECT_EQ(run.exit_status, kBodyReturned) << c.user << ": " << run.errors;
    EXPECT_EQ(run.said, (std::vector<std::string>{IdentityText(c.expected), "not root",
                                                  "effective 0 permitted 0", "dumpable 0",
                                                  "no way back", "root's file refused"}))
        << c.user;
  }
}

}  // namespace
}  // namespace mirvak
