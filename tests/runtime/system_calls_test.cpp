// The system-call table: each real entry is the call it is named after, and a
// test's change to the table is undone on every road out of its scope.
#include "runtime/system_calls.h"

#include <grp.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

// The names of the entries where two tables differ.
std::vector<std::string> Differences(const SystemCalls& a, const SystemCalls& b) {
  std::vector<std::string> names;
#define MIRVAK_COMPARE_ENTRY(name, Result, Parameters) \
  if (a.name != b.name) names.push_back(#name);
  MIRVAK_SYSTEM_CALLS(MIRVAK_COMPARE_ENTRY)
#undef MIRVAK_COMPARE_ENTRY
  return names;
}

// geteuid and getegid, setegid and seteuid have the same types: only their
// names keep them apart.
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
  EXPECT_EQ(real.stat, &::stat);
  EXPECT_EQ(real.getcwd, &::getcwd);
  EXPECT_EQ(real.geteuid, &::geteuid);
  EXPECT_EQ(real.getegid, &::getegid);
  EXPECT_EQ(real.getgroups, &::getgroups);
  EXPECT_EQ(real.setgroups, &::setgroups);
  EXPECT_EQ(real.setegid, &::setegid);
  EXPECT_EQ(real.seteuid, &::seteuid);
  EXPECT_EQ(real.getpwuid_r, &::getpwuid_r);
  EXPECT_EQ(real.getgrouplist, &::getgrouplist);
  EXPECT_EQ(real.setresgid, &::setresgid);
  EXPECT_EQ(real.setresuid, &::setresuid);
  EXPECT_EQ(real.exit_process, &::_exit);
  EXPECT_EQ(Differences(Sys(), real), std::vector<std::string>{}) << "the table starts out real";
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
