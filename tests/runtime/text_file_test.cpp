/*
 * Tests reading a text file line by line: assign a name, open, ask for the end or a line, close. A
 * call that fails leaves its failure pending, and TakeFailure both returns and clears it, so a
 * test collects one failure before it provokes the next. The fixture hands its tests a two-line
 * file already open, while the line-end cases open a file each; read errors come from a replaced
 * entry in the system-call table.
 */
#include "runtime/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "support/temp_directory.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("lines", "first\r\nsecond\r\n");
    AssignTextFile(file, ShortString("lines"));
    OpenTextFileToRead(file);
    ASSERT_EQ(TakeFailure(), 0);
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  TextFile file;
  // Declared last and so destroyed first: the table is put back before the file and the folder go.
  ScopedSystemCalls calls;
};

TEST_F(TextFileTest, DoesNothingWhileAFailureIsPending) {
  SetFailure(5, "a test's failure");
  ShortString line("unchanged");
  ReadTextLine(file, line);
  EXPECT_EQ(TakeFailure(), 5);
  ReadTextLine(file, line);
  EXPECT_EQ(line.view(), "first");  // nothing was consumed by the first call
}

TEST_F(TextFileTest, AFailedReadSkipsTheRestOfTheLineAndIsPending) {
  // Replaced after SetUp has opened the file, so the first read of its bytes already meets EIO,
  // reported as 31.
  calls->read = [](int, void*, std::size_t) -> ssize_t {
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

struct LinesCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;  // every line read before the end
};

TEST(TextFileLines, EndAtCrLfCrOrLfAndStopAtTheEndOfTheText) {
  const std::string a127(127, 'a');
  // The a127 cases aim at a read boundary after 128 bytes: 127 letters and the CR fill the first
  // read, and the LF that starts the second must not give an extra empty line.
  const LinesCase cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF is one line end", "a\r\nb\r\n", {"a", "b"}},
      {"CR", "a\rb", {"a", "b"}},
      {"LF LF is an empty line", "a\n\nb", {"a", "", "b"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"CR LF split between two reads", a127 + "\r\nb", {a127, "b"}},
      {"LF first in the second read", a127 + "x\nb", {a127 + "x", "b"}},
      {"end-of-text ends the text", "a\nb\x1A\nc\n", {"a", "b"}},
      {"end-of-text right after a line end", "a\n\x1A", {"a"}},
      {"empty", "", {}},
      {"a last line without line end", "a", {"a"}},
  };
  for (const LinesCase& c : cases) {
    TempDirectory dir{CurrentDirectory::kEnter};
    dir.WriteFile("lines", c.bytes);
    TextFile file;
    AssignTextFile(file, ShortString("lines"));
    OpenTextFileToRead(file);
    std::vector<std::string> lines;
    ShortString line;
    // The limit of 10 ends the loop if the end is never reported; no case expects more than three
    // lines.
    while (!TextFileAtEnd(file) && lines.size() < 10) {
      ReadTextLine(file, line);
      lines.emplace_back(line.view());
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    CloseTextFile(file);
    EXPECT_EQ(TakeFailure(), 0) << c.what;
  }
}

// A loop that reads until the end relies on this: with a failure pending ReadTextLine consumes
// nothing, so an answer of false would keep such a loop running forever.
TEST_F(TextFileTest, AtTheEndWhenAReadFailsWithTheFailurePending) {
  calls->read = [](int, void*, std::size_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  EXPECT_TRUE(TextFileAtEnd(file));
  EXPECT_EQ(TakeFailure(), 31);
}

// Only a regular file is read: the open of a FIFO would wait for a writer
// and a device's reads never end, so each fails at once with access
// denied (5), as a folder does; with nothing left open.
TEST_F(TextFileTest, OnlyARegularFileOpens) {
  ASSERT_TRUE(dir.MakeFifo("fifo"));
  dir.MakeDirectory("folder");
  ASSERT_EQ(symlink("/dev/zero", dir.PathOf("zero").c_str()), 0);
  // "zero" reaches its device through a link, "/dev/urandom" directly.
  for (const char* name : {"fifo", "folder", "zero", "/dev/urandom"}) {
    TextFile other;
    AssignTextFile(other, ShortString(name));
    OpenTextFileToRead(other);
    EXPECT_EQ(TakeFailure(), 5) << name;
    EXPECT_LT(other.fd, 0) << name;
  }
}

// Where others may plant links, a link is refused (3); elsewhere followed.
TEST_F(TextFileTest, NoLinkIsFollowedWhenAskedNotTo) {
  ASSERT_EQ(symlink("lines", dir.PathOf("link").c_str()), 0);
  TextFile linked;
  AssignTextFile(linked, ShortString("link"));
  linked.no_follow = true;
  OpenTextFileToRead(linked);
  EXPECT_EQ(TakeFailure(), 3);
  // The refused open leaves the assigned name usable, so the same variable is opened again.
  linked.no_follow = false;
  OpenTextFileToRead(linked);
  EXPECT_EQ(TakeFailure(), 0);
  ShortString line;
  ReadTextLine(linked, line);
  EXPECT_EQ(line.view(), "first");
  CloseTextFile(linked);
}

}  // namespace
}  // namespace mirvak
