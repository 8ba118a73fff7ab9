// The system-call table: each real entry is the call it is named after, and a
// test's change to the table is undone on every road out of its scope.
#include "host/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_directory.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

// The names of the entries where two tables differ.
std::vector<std::string> Differences(const SystemCalls& a, const SystemCalls& b) {
  std::vector<std::string> names;
#define MIRVAK_COMPARE_ENTRY(name, Wrapper, retry, Result, Parameters) \
  if (a.name != b.name) names.push_back(#name);
  MIRVAK_SYSTEM_CALLS(MIRVAK_COMPARE_ENTRY)
#undef MIRVAK_COMPARE_ENTRY
  return names;
}

// setresgid and setresuid have the same types, and so do many others: only
// their names keep them apart. openat, list_folder, window_size and
// set_not_dumpable are the program's own functions, tried below.
TEST(SystemCalls, EachRealEntryIsTheCallOfItsName) {
  const SystemCalls& real = RealSystemCalls();
  EXPECT_EQ(real.read, &::read);
  EXPECT_EQ(real.pread, &::pread);
  EXPECT_EQ(real.write, &::write);
  EXPECT_EQ(real.lseek, &::lseek);
  EXPECT_EQ(real.fstat, &::fstat);
  EXPECT_EQ(real.ftruncate, &::ftruncate);
  EXPECT_EQ(real.close, &::close);
  EXPECT_EQ(real.poll, &::poll);
  EXPECT_EQ(real.tcgetattr, &::tcgetattr);
  EXPECT_EQ(real.tcsetattr, &::tcsetattr);
  EXPECT_EQ(real.readlinkat, &::readlinkat);
  EXPECT_EQ(real.getcwd, &::getcwd);
  EXPECT_EQ(real.umask, &::umask);
  EXPECT_EQ(real.geteuid, &::geteuid);
  EXPECT_EQ(real.setgroups, &::setgroups);
  EXPECT_EQ(real.getpwuid_r, &::getpwuid_r);
  EXPECT_EQ(real.getgrouplist, &::getgrouplist);
  EXPECT_EQ(real.setresgid, &::setresgid);
  EXPECT_EQ(real.setresuid, &::setresuid);
  EXPECT_EQ(real.exit_process, &::_exit);
  EXPECT_EQ(Differences(Sys(), real), std::vector<std::string>{}) << "the table starts out real";
}

// The descriptors the process holds.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// openat opens relative to the folder held, and a file it makes gets the
// mode asked less the umask.
TEST(SystemCalls, OpenatOpensInTheFolderHeld) {
  testing::TempDirectory dir;
  ASSERT_TRUE(dir.MakeDirectory("data"));
  const int folder = ::open(dir.PathOf("data").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const mode_t saved = ::umask(022);
  const int fd = RealSystemCalls().openat(folder, "made", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ::umask(saved);
  ASSERT_GE(fd, 0);
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  EXPECT_TRUE(dir.Exists("data/made"));
  ::close(fd);
  ::close(folder);
}

// A folder held by an O_PATH handle, as the walk holds each, is listed
// without `.` and `..`; the listing leaves the handle open and takes no
// descriptor of its own away with it.
TEST(SystemCalls, ListFolderListsTheFolderHeldOpen) {
  testing::TempDirectory dir;
  for (const char* name : {"a", "B", ".hidden", "with space"}) {
    ASSERT_TRUE(dir.WriteFile(name, ""));
  }
  ASSERT_TRUE(dir.MakeDirectory("sub"));
  const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::size_t before = OpenDescriptors();
  std::vector<std::string> names = {"stale"};
  ASSERT_EQ(RealSystemCalls().list_folder(folder, &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B", "a", "sub", "with space"}));
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(::fcntl(folder, F_GETFD), FD_CLOEXEC) << "the handle stays open";

  // A file's handle is no folder: nothing, with the errno.
  const int file = ::open(dir.PathOf("a").c_str(), O_PATH | O_CLOEXEC);
  ASSERT_GE(file, 0);
  names = {"stale"};
  errno = 0;
  EXPECT_EQ(RealSystemCalls().list_folder(file, &names), -1);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(OpenDescriptors(), before + 1);
  ::close(file);
  ::close(folder);
}

// What a user may do to a process of theirs (trace it, read its memory and
// descriptors) needs it dumpable.
TEST(SystemCalls, SetNotDumpableMakesTheProcessUndumpable) {
  const testing::ChildRun run = testing::RunInChild([] {
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    const int result = RealSystemCalls().set_not_dumpable();
    testing::SayToParent(std::to_string(result) + " " +
                         std::to_string(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0)));
  });
  EXPECT_EQ(run.exit_status, testing::kBodyReturned);
  EXPECT_EQ(run.said, std::vector<std::string>{"0 0"});
}

ssize_t Wrote42(int, const void*, std::size_t) {
  return 42;
}
ssize_t Wrote7(int, const void*, std::size_t) {
  return 7;
}
uid_t User4243() {
  return 4243;
}

void FailWhileWriteIsFaked() {
  ScopedSystemCalls calls;
  calls->write = Wrote42;
  ASSERT_EQ(SysWrite(1, "x", 1), 0) << "the fake is in use";
  ADD_FAILURE() << "a failed ASSERT goes on";
}

TEST(ScopedSystemCalls, PutsTheTableBackAfterAFailedAssert) {
  EXPECT_FATAL_FAILURE(FailWhileWriteIsFaked(), "the fake is in use");
  EXPECT_EQ(Differences(Sys(), RealSystemCalls()), std::vector<std::string>{});
}

// Each guard puts back the table it found, so guards nest.
TEST(ScopedSystemCalls, PutsBackTheTableItFound) {
  {
    ScopedSystemCalls outer;
    outer->write = Wrote42;
    {
      SystemCalls whole = RealSystemCalls();
      whole.write = Wrote7;
      whole.geteuid = User4243;
      const ScopedSystemCalls inner(whole);
      EXPECT_EQ(SysWrite(1, "x", 1), 7);
      EXPECT_EQ(SysGeteuid(), 4243u);
    }
    EXPECT_EQ(SysWrite(1, "x", 1), 42);
    EXPECT_EQ(Differences(Sys(), RealSystemCalls()), std::vector<std::string>{"write"});
  }
  EXPECT_EQ(Differences(Sys(), RealSystemCalls()), std::vector<std::string>{});
}

}  // namespace
}  // namespace mirvak
