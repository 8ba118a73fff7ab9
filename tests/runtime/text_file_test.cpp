#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "runtime/failure.h"
#include "runtime/system_calls.h"
#include "support/temp_directory.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeFailure();
    dir.WriteFile("lines", "first\r\nsecond\r\n");
    AssignTextFile(file, ShortString("lines"));
    ResetTextFile(file);
    ASSERT_EQ(TakeFailure(), 0);
  }
  void TearDown() override {
    Sys() = RealSystemCalls();
    TakeFailure();
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  TextFile file;
};

TEST_F(TextFileTest, DoesNothingWhileAFailureIsPending) {
  SetFailure(5);
  ShortString line("unchanged");
  ReadTextLine(file, line);
  EXPECT_EQ(TakeFailure(), 5);
  ReadTextLine(file, line);
  EXPECT_EQ(line.view(), "first");  // nothing was consumed by the first call
}

TEST_F(TextFileTest, AFailedReadSkipsTheRestOfTheLineAndIsPending) {
  Sys().read = [](int, void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  ShortString line;
  ReadTextLine(file, line);
  EXPECT_EQ(TakeFailure(), 31);
  EXPECT_TRUE(line.empty());
}

TEST_F(TextFileTest, ReadingAClosedFileIsFailure103) {
  CloseTextFile(file);
  ASSERT_EQ(TakeFailure(), 0);
  ShortString line;
  ReadTextLine(file, line);
  EXPECT_EQ(TakeFailure(), kFailureFileNotOpen);
}

}  // namespace
}  // namespace mirvak
