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
#include <ostream>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "runtime/system_calls.h"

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
    int error;
    UserGroups expected;
  } cases[] = {
      {"a known user", {}, 1000, 0, {1000, {1000, 20, kOtherGroup}}},
      {"an unknown user gets the fallback alone", {.known = false}, 1000, 0, {77, {77}}},
      {"not found as an error number", {.pwuid_error = ENOENT}, 1000, 0, {77, {77}}},
      {"a database that fails", {.pwuid_error = EIO}, 1000, EIO, {}},
      {"an entry larger than the buffer", {.pwuid_ranges = 3}, 1000, 0, {1000, {1000, 20, 4242}}},
      {"more groups than first room for", {.groups = many_groups}, 1000, 0, {1000, many_groups}},
      {"a group list that fails", {.grouplist_failures = 1}, 1000, EIO, {}},
  };
  for (const Case& c : cases) {
    database = c.database;
    Sys().getpwuid_r = FakeGetpwuidR;
    Sys().getgrouplist = FakeGetgrouplist;
    UserGroups got;
    const int error = GroupsOf(c.user, 77, got);
    Sys() = RealSystemCalls();
    EXPECT_EQ(error, c.error) << c.what;
    if (error != 0) continue;
    EXPECT_EQ(got.primary, c.expected.primary) << c.what;
    EXPECT_EQ(got.groups, c.expected.groups) << c.what;
  }
  database = {.pwuid_ranges = 3};
  largest_buffer = 0;
  Sys().getpwuid_r = FakeGetpwuidR;
  Sys().getgrouplist = FakeGetgrouplist;
  UserGroups got;
  EXPECT_EQ(GroupsOf(1000, 77, got), 0);
  Sys() = RealSystemCalls();
  EXPECT_GE(largest_buffer, 8u * 1024);
}

TEST(GroupsOf, ReadsTheSystemsUserDatabase) {
  UserGroups nobody;
  ASSERT_EQ(GroupsOf(kNobody, kOtherGroup, nobody), 0);
  EXPECT_EQ(nobody.primary, kNogroup);
  EXPECT_NE(std::find(nobody.groups.begin(), nobody.groups.end(), kNogroup), nobody.groups.end());
  EXPECT_EQ(std::find(nobody.groups.begin(), nobody.groups.end(), kOtherGroup),
            nobody.groups.end());

  UserGroups unknown;
  ASSERT_EQ(GroupsOf(kUnknownUser, kOtherGroup, unknown), 0);
  EXPECT_EQ(unknown.primary, kOtherGroup);
  EXPECT_EQ(unknown.groups, std::vector<gid_t>{kOtherGroup});
}

TEST(OthersMayWrite, IsTheGroupOrOtherWriteBitStickyOrNot) {
  const std::pair<mode_t, bool> cases[] = {{0755, false}, {0700, false}, {01755, false},
                                           {0775, true},  {0757, true},  {01777, true},
                                           {0777, true},  {0770, true}};
  for (const auto& [mode, expected] : cases) {
    struct stat folder {};
    folder.st_mode = S_IFDIR | mode;
    EXPECT_EQ(OthersMayWrite(folder), expected) << std::oct << mode;
  }
}

// The switch and the way back, call by call through the table: no real
// switch is made, so this runs as any user.
std::vector<std::string> switches;

void RecordSwitches() {
  Sys().getgroups = [](int size, gid_t* groups) {
    if (size >= 2) {
      groups[0] = 7;
      groups[1] = 9;
    }
    return 2;
  };
  Sys().getegid = [] { return gid_t{5}; };
  Sys().setgroups = [](std::size_t size, const gid_t* groups) {
    std::string made = "groups";
    for (std::size_t i = 0; i < size; ++i) made += " " + std::to_string(groups[i]);
    switches.push_back(made);
    return 0;
  };
  Sys().setegid = [](gid_t group) {
    switches.push_back("group " + std::to_string(group));
    return 0;
  };
  Sys().seteuid = [](uid_t user) {
    switches.push_back("user " + std::to_string(user));
    return 0;
  };
}

TEST(ActingAsOwner, SwitchesToTheOwnerAndBackInThatOrder) {
  switches.clear();
  RecordSwitches();
  {
    struct stat folder {};
    folder.st_uid = kUnknownUser;
    folder.st_gid = kOtherGroup;
    const ActingAsOwner owner(folder);
    EXPECT_EQ(owner.error(), 0);
    EXPECT_EQ(switches, (std::vector<std::string>{"groups 4242", "group 4242", "user 4243"}));
    switches.clear();
  }
  Sys() = RealSystemCalls();
  // The user first: the others need root.
  EXPECT_EQ(switches, (std::vector<std::string>{"user 0", "group 5", "groups 7 9"}));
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
      ASSERT_EQ(BecomeUser(c.user, kOtherGroup), 0);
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
        const ActingAsOwner owner(c.folder);
        EXPECT_EQ(owner.error(), 0);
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
    Sys().seteuid = [](uid_t user) {
      if (user != 0) {
        errno = EPERM;
        return -1;
      }
      return ::seteuid(user);
    };
    const ActingAsOwner owner(FolderOf(kNobody, kOtherGroup));
    Sys() = RealSystemCalls();
    EXPECT_EQ(owner.error(), EPERM);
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
        const ActingAsOwner owner(FolderOf(kNobody, kOtherGroup));
        if (geteuid() != kNobody) _exit(90);
        Sys().write = ReportWithTheUser;
        SetFailure(31);
        CheckFailure();
      },
      ::testing::ExitedWithCode(31), "^as 0: Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\n$");
}

}  // namespace
}  // namespace mirvak
