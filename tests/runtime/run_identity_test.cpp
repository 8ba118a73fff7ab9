#include "runtime/folder_owner.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "runtime/system_calls.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

// The system's `nobody` and its group; 4242 is a group nobody is not in,
// 4243 a user the user database does not know.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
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

// Another owner may always write its folder; root's is others' to write
// with the group or other write bit, sticky or not.
TEST(OthersMayWrite, IsAnotherOwnerOrTheGroupOrOtherWriteBit) {
  const struct {
    uid_t owner;
    mode_t mode;
    bool expected;
  } cases[] = {{0, 0755, false},      {0, 0700, false},     {0, 01755, false}, {0, 0775, true},
               {0, 0757, true},       {0, 01777, true},     {0, 0777, true},   {0, 0770, true},
               {kNobody, 0755, true}, {kNobody, 0500, true}};
  for (const auto& c : cases) {
    struct stat folder {};
    folder.st_uid = c.owner;
    folder.st_mode = S_IFDIR | c.mode;
    EXPECT_EQ(OthersMayWrite(folder), c.expected) << c.owner << " " << std::oct << c.mode;
  }
}

// The switch and the way back, call by call through the table: no real
// switch is made, so this runs as any user.
std::vector<std::string> switches;

void RecordSwitches(SystemCalls& calls) {
  calls.getgroups = [](int size, gid_t* groups) {
    if (size >= 2) {
      groups[0] = 7;
      groups[1] = 9;
    }
    return 2;
  };
  calls.getegid = [] { return gid_t{5}; };
  calls.setgroups = [](std::size_t size, const gid_t* groups) {
    std::string made = "groups";
    for (std::size_t i = 0; i < size; ++i) made += " " + std::to_string(groups[i]);
    switches.push_back(made);
    return 0;
  };
  calls.setegid = [](gid_t group) {
    switches.push_back("group " + std::to_string(group));
    return 0;
  };
  calls.seteuid = [](uid_t user) {
    switches.push_back("user " + std::to_string(user));
    return 0;
  };
}

TEST(ActingAsOwner, SwitchesToTheOwnerAndBackInThatOrder) {
  switches.clear();
  ScopedSystemCalls calls;
  RecordSwitches(*calls);
  {
    struct stat folder {};
    folder.st_uid = kUnknownUser;
    folder.st_gid = kOtherGroup;
    const ActingAsOwner owner(folder, "the folder");
    EXPECT_EQ(TakeFailure(), 0);
    EXPECT_EQ(switches, (std::vector<std::string>{"groups 4242", "group 4242", "user 4243"}));
    switches.clear();
  }
  // The user first: the others need root.
  EXPECT_EQ(switches, (std::vector<std::string>{"user 0", "group 5", "groups 7 9"}));
}

// Each call of a switch that fails leaves its own failure pending, and the
// guard switches back what it had switched; so does a user database that
// fails. Call by call through the table, as any user.
std::string failing_call;  // fails the first time it is made
int failing_errno = 0;

int Made(const std::string& call, const std::string& arguments) {
  switches.push_back(call + arguments);
  if (call != failing_call) return 0;
  failing_call.clear();
  errno = failing_errno;
  return -1;
}

std::string Ids(std::initializer_list<unsigned> ids) {
  std::string text;
  for (const unsigned id : ids) text += " " + std::to_string(id);
  return text;
}

void RecordSwitchCalls(ScopedSystemCalls& calls) {
  calls->getpwuid_r = FakeGetpwuidR;
  calls->getgrouplist = FakeGetgrouplist;
  calls->getgroups = [](int size, gid_t* groups) {
    if (Made("getgroups", "") != 0) return -1;
    if (size >= 2) {
      groups[0] = 7;
      groups[1] = 9;
    }
    return 2;
  };
  calls->getegid = [] { return gid_t{5}; };
  calls->setgroups = [](std::size_t size, const gid_t* groups) {
    std::string made;
    for (std::size_t i = 0; i < size; ++i) made += " " + std::to_string(groups[i]);
    return Made("setgroups", made);
  };
  calls->setegid = [](gid_t group) { return Made("setegid", Ids({group})); };
  calls->seteuid = [](uid_t user) { return Made("seteuid", Ids({user})); };
  calls->setresgid = [](gid_t r, gid_t e, gid_t s) { return Made("setresgid", Ids({r, e, s})); };
  calls->setresuid = [](uid_t r, uid_t e, uid_t s) { return Made("setresuid", Ids({r, e, s})); };
}

struct SwitchCase {
  const char* what;
  FakeDatabase database;
  const char* failing;  // the call that fails once; "" for none
  int error;
  int failure;                     // pending once the switch is made
  std::vector<std::string> calls;  // every call, the guard's end included
};

TEST(BecomeUser, LeavesTheFailureOfTheCallThatFailedPending) {
  const std::string groups = "setgroups 1000 20 4242";
  const std::string group = "setresgid 1000 1000 1000";
  const std::string user = "setresuid 1000 1000 1000";
  const SwitchCase cases[] = {
      {"none fails", {}, "", 0, 0, {groups, group, user}},
      {"the groups", {}, "setgroups", EPERM, 5, {groups}},
      {"the group ids", {}, "setresgid", EINVAL, 87, {groups, group}},
      {"the user ids", {}, "setresuid", EAGAIN, 33, {groups, group, user}},
      {"the user database", {.pwuid_error = EIO}, "", 0, 31, {}},
  };
  for (const SwitchCase& c : cases) {
    database = c.database;
    failing_call = c.failing;
    failing_errno = c.error;
    switches.clear();
    {
      ScopedSystemCalls calls;
      RecordSwitchCalls(calls);
      BecomeUser(1000, 77, "the folder");
    }
    EXPECT_EQ(TakeFailure(), c.failure) << c.what;
    EXPECT_EQ(switches, c.calls) << c.what;
  }
}

TEST(ActingAsOwner, AFailedSwitchLeavesItsFailurePendingAndSwitchesBack) {
  const std::vector<std::string> saved = {"getgroups", "getgroups"};
  const std::string groups = "setgroups 1000 20 4242";
  const std::string group = "setegid 1000";
  const std::string user = "seteuid 1000";
  const std::vector<std::string> back = {"seteuid 0", "setegid 5", "setgroups 7 9"};
  const auto then = [](std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
  };
  const SwitchCase cases[] = {
      {"none fails", {}, "", 0, 0, then(then(saved, {groups, group, user}), back)},
      {"the groups to switch back to", {}, "getgroups", EIO, 31, {"getgroups"}},
      {"the groups", {}, "setgroups", EPERM, 5, then(then(saved, {groups}), back)},
      {"the group", {}, "setegid", EPERM, 5, then(then(saved, {groups, group}), back)},
      {"the user", {}, "seteuid", EPERM, 5, then(then(saved, {groups, group, user}), back)},
      {"the user database", {.pwuid_error = EIO}, "", 0, 31, {}},
  };
  for (const SwitchCase& c : cases) {
    database = c.database;
    failing_call = c.failing;
    failing_errno = c.error;
    switches.clear();
    {
      ScopedSystemCalls calls;
      RecordSwitchCalls(calls);
      struct stat folder {};
      folder.st_uid = 1000;
      folder.st_gid = 77;
      const ActingAsOwner owner(folder, "the folder");
      EXPECT_EQ(TakeFailure(), c.failure) << c.what;
    }
    EXPECT_EQ(switches, c.calls) << c.what;
  }
}

// Who the process is, as one value to compare.
struct Identity {
  uid_t real = 0, effective = 0, saved = 0;
  gid_t real_group = 0, effective_group = 0, saved_group = 0;
  std::vector<gid_t> groups;
  bool operator==(const Identity&) const = default;
};

void PrintTo(const Identity& id, std::ostream* out) {
  *out << "users " << id.real << "/" << id.effective << "/" << id.saved << ", groups "
       << id.real_group << "/" << id.effective_group << "/" << id.saved_group << ", plus";
  for (const gid_t group : id.groups) *out << " " << group;
}

Identity Current() {
  Identity id;
  getresuid(&id.real, &id.effective, &id.saved);
  getresgid(&id.real_group, &id.effective_group, &id.saved_group);
  id.groups.resize(static_cast<std::size_t>(getgroups(0, nullptr)));
  id.groups.resize(
      static_cast<std::size_t>(getgroups(static_cast<int>(id.groups.size()), id.groups.data())));
  std::sort(id.groups.begin(), id.groups.end());
  return id;
}

// Runs `body` in a child process (an identity switch would outlast the
// test otherwise); the test fails with the child's failures.
void InChild(const std::function<void()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed";
}

class AsRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }
};

// What su and cron give a job: the user's groups, and no way back to root;
// a user the database does not know gets the fallback group alone.
TEST_F(AsRoot, BecomeUserIsForGood) {
  const struct {
    uid_t user;
    Identity expected;
  } cases[] = {
      {kNobody, {kNobody, kNobody, kNobody, kNogroup, kNogroup, kNogroup, {kNogroup}}},
      {kUnknownUser,
       {kUnknownUser,
        kUnknownUser,
        kUnknownUser,
        kOtherGroup,
        kOtherGroup,
        kOtherGroup,
        {kOtherGroup}}},
  };
  for (const auto& c : cases) {
    InChild([&c] {
      BecomeUser(c.user, kOtherGroup, "the folder");
      ASSERT_EQ(TakeFailure(), 0);
      EXPECT_EQ(Current(), c.expected) << c.user;
      EXPECT_NE(setresuid(0, 0, 0), 0);
      EXPECT_NE(seteuid(0), 0);
    });
  }
}

struct stat FolderOf(uid_t owner, gid_t group) {
  struct stat folder {};
  folder.st_mode = S_IFDIR | 0755;
  folder.st_uid = owner;
  folder.st_gid = group;
  return folder;
}

// The walk acts as the data folder's owner with the owner's own groups (not
// the folder's group, which nobody is not in), and comes back as it was when
// the guard ends; a folder of root's switches nothing.
TEST_F(AsRoot, ActsAsTheFoldersOwnerWhileTheGuardLives) {
  InChild([] {
    const gid_t before_groups[] = {0, 7, 9};
    ASSERT_EQ(setgroups(3, before_groups), 0);
    const Identity before = Current();
    const struct {
      struct stat folder;
      Identity during;
    } cases[] = {
        {FolderOf(kNobody, kOtherGroup), {0, kNobody, 0, 0, kNogroup, 0, {kNogroup}}},
        {FolderOf(kUnknownUser, kOtherGroup),
         {0, kUnknownUser, 0, 0, kOtherGroup, 0, {kOtherGroup}}},
        {FolderOf(0, kOtherGroup), before},
    };
    for (const auto& c : cases) {
      {
        const ActingAsOwner owner(c.folder, "the folder");
        EXPECT_EQ(TakeFailure(), 0);
        EXPECT_EQ(Current(), c.during) << c.folder.st_uid;
      }
      EXPECT_EQ(Current(), before) << c.folder.st_uid;
    }
  });
}

// A switch that fails part way is undone before the failure is returned.
TEST_F(AsRoot, AFailedSwitchLeavesTheIdentityAsItWas) {
  InChild([] {
    const Identity before = Current();
    ScopedSystemCalls calls;
    calls->seteuid = [](uid_t user) {
      if (user != 0) {
        errno = EPERM;
        return -1;
      }
      return ::seteuid(user);
    };
    const ActingAsOwner owner(FolderOf(kNobody, kOtherGroup), "the folder");
    EXPECT_EQ(TakeFailure(), 5);  // EPERM
    EXPECT_EQ(Current(), before);
  });
}

// Who the process is when the failure report is written: the report and
// the end of the run come after the switch back, also when a failure ends
// the run in the middle of the walk.
ssize_t ReportWithTheUser(int fd, const void* buffer, std::size_t count) {
  if (fd == 2) {
    const std::string user = "as " + std::to_string(geteuid()) + ": ";
    RealSystemCalls().write(fd, user.data(), user.size());
  }
  return RealSystemCalls().write(fd, buffer, count);
}

TEST_F(AsRoot, AFailureWhileActingAsTheOwnerIsReportedAsRoot) {
  EXPECT_EXIT(
      {
        const ActingAsOwner owner(FolderOf(kNobody, kOtherGroup), "the folder");
        if (geteuid() != kNobody) _exit(90);
        ScopedSystemCalls calls;
        calls->write = ReportWithTheUser;
        SetFailure(31, "reading MULTNODE.DAT: Input/output error");
        CheckFailure();
      },
      ::testing::ExitedWithCode(31),
      "^as 0: Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\n"
      "as 0: mirvak: reading MULTNODE\\.DAT: Input/output error\n$");
}

}  // namespace
}  // namespace mirvak
