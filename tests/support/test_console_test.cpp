// A TestConsole per test: one that leaks a descriptor leaks it in every test
// that makes one.
#include "support/test_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace mirvak::testing {
namespace {

std::set<std::string> OpenDescriptors() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(TestConsoleTest, ClosesEveryDescriptorItOpens) {
  for (const KeysFrom keys : {KeysFrom::kTerminal, KeysFrom::kPipe}) {
    const std::set<std::string> before = OpenDescriptors();
    {
      TestConsole console(keys);
      console.Type("x");
      EXPECT_GE(OpenDescriptors().size(), before.size() + 3);
    }
    EXPECT_EQ(OpenDescriptors(), before) << (keys == KeysFrom::kPipe ? "pipe" : "terminal");
  }
}

}  // namespace
}  // namespace mirvak::testing
