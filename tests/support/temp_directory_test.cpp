// A fixture that silently fails to appear would let a test pass on the wrong
// files: every refusal must fail the test that asked.
#include "support/temp_directory.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirvak::testing {
namespace {

// EXPECT_NONFATAL_FAILURE wants exactly one failure containing the given text. The helper's own
// ADD_FAILURE is that one; if the call wrongly returned true, the inner EXPECT_FALSE would add a
// second and the check would fail.
TEST(TempDirectoryTest, EveryRefusalFailsTheCurrentTest) {
  TempDirectory directory;
  ASSERT_TRUE(directory.WriteFile("file", "x"));
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(directory.WriteFile("missing/file", "x")), "missing/file");
  // "file" is a regular file, so no folder can be made below it.
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(directory.MakeDirectory("file/below")), "file/below");
  ASSERT_TRUE(directory.MakeFifo("fifo"));
  EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(directory.MakeFifo("fifo")), "fifo");

  // Starts as true so that the next check proves ReadFile cleared it.
  bool exists = true;
  EXPECT_EQ(directory.ReadFile("missing", &exists), "");
  EXPECT_FALSE(exists);
  EXPECT_EQ(directory.ReadFile("file", &exists), "x");
  EXPECT_TRUE(exists);
}

TEST(TempDirectoryTest, IsTheCurrentDirectoryOnlyWhileItLives) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::string path;
  {
    TempDirectory directory(CurrentDirectory::kEnter);
    // Copied because the object is gone when the path is checked for removal.
    path = directory.path();
    ASSERT_TRUE(directory.MakeDirectory("sub/folder"));
    ASSERT_TRUE(directory.WriteFile("sub/folder/file", "x"));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(path));
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_FALSE(std::filesystem::exists(path));
  // The default, kKeep, must leave the working directory alone.
  TempDirectory elsewhere;
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace mirvak::testing
