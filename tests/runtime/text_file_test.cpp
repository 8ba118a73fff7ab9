#include "runtime/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"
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
    OpenTextFileToRead(file, tree);
    ASSERT_EQ(TakeFailure(), 0);
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  HostTree tree;
  TextFile file;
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

// A read that brings one byte at a time: a file system may give less than
// asked, and no line may depend on where a read ends.
ssize_t OneByteRead(int fd, void* buffer, std::size_t count) {
  return RealSystemCalls().read(fd, buffer, count > 0 ? 1 : 0);
}

TEST(TextFileLines, EndAtCrLfCrOrLfAndStopAtTheEndOfTheText) {
  const std::string a127(127, 'a');
  const LinesCase cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF is one line end", "a\r\nb\r\n", {"a", "b"}},
      {"CR", "a\rb", {"a", "b"}},
      {"LF LF is an empty line", "a\n\nb", {"a", "", "b"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"CR LF after 127 characters", a127 + "\r\nb", {a127, "b"}},
      {"LF after 128 characters", a127 + "x\nb", {a127 + "x", "b"}},
      {"end-of-text ends the text", "a\nb\x1A\nc\n", {"a", "b"}},
      {"end-of-text right after a line end", "a\n\x1A", {"a"}},
      {"empty", "", {}},
      {"a last line without line end", "a", {"a"}},
  };
  for (const bool byte_by_byte : {false, true}) {
    for (const LinesCase& c : cases) {
      TempDirectory dir{CurrentDirectory::kEnter};
      dir.WriteFile("lines", c.bytes);
      HostTree tree;
      TextFile file;
      AssignTextFile(file, ShortString("lines"));
      OpenTextFileToRead(file, tree);
      ScopedSystemCalls calls;
      if (byte_by_byte) calls->read = OneByteRead;
      std::vector<std::string> lines;
      ShortString line;
      while (!TextFileAtEnd(file) && lines.size() < 10) {
        ReadTextLine(file, line);
        lines.emplace_back(line.view());
      }
      EXPECT_EQ(lines, c.lines) << c.what << (byte_by_byte ? ", a byte a read" : "");
      CloseTextFile(file);
      EXPECT_EQ(TakeFailure(), 0) << c.what;
    }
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
  for (const char* name : {"fifo", "folder", "zero", "/dev/urandom"}) {
    TextFile other;
    AssignTextFile(other, ShortString(name));
    OpenTextFileToRead(other, tree);
    EXPECT_EQ(TakeFailure(), 5) << name;
    EXPECT_LT(other.fd, 0) << name;
  }
}

// Only the first 64 KiB are the text, read in large reads however large the
// file: the reads are counted, with the least any was asked for.
struct ReadLog {
  int calls = 0;
  std::size_t smallest_ask = SIZE_MAX;
};
ReadLog reads;
std::size_t read_piece = kTextFileBound;  // the most a read brings

ssize_t LoggedRead(int fd, void* buffer, std::size_t count) {
  ++reads.calls;
  reads.smallest_ask = std::min(reads.smallest_ask, count);
  return RealSystemCalls().read(fd, buffer, std::min(count, read_piece));
}

struct Read {
  std::vector<std::string> lines;  // until the end, at most 5
  int calls = 0;
};

Read ReadLinesOf(const std::string& name) {
  HostTree tree;
  TextFile file;
  AssignTextFile(file, ShortString(name));
  OpenTextFileToRead(file, tree);
  EXPECT_EQ(TakeFailure(), 0) << name;
  reads = {};
  Read read;
  {
    ScopedSystemCalls calls;
    calls->read = LoggedRead;
    ShortString line;
    while (!TextFileAtEnd(file) && read.lines.size() < 5) {
      ReadTextLine(file, line);
      read.lines.emplace_back(line.view());
    }
  }
  read.calls = reads.calls;
  CloseTextFile(file);
  EXPECT_EQ(TakeFailure(), 0) << name;
  return read;
}

TEST(TextFileBound, ASmallFileIsReadInOneOrTwoReadsOfTheWholeBound) {
  TempDirectory dir{CurrentDirectory::kEnter};
  dir.WriteFile("small", "Sysop\r\n[SO]\r\nG: /srv/g\r\n");
  const Read read = ReadLinesOf("small");
  EXPECT_EQ(read.lines, (std::vector<std::string>{"Sysop", "[SO]", "G: /srv/g"}));
  EXPECT_GE(read.calls, 1);
  EXPECT_LE(read.calls, 2);
  EXPECT_GE(reads.smallest_ask, 4096u) << "no read asks for a sliver";
}

// A sparse file of a GiB is read to the bound, not to its end: its text is
// 64 KiB of NULs, of which line 1 keeps 255 and nothing else is a line. A
// file system that gives less than asked costs a read a piece, no more.
TEST(TextFileBound, ASparseFileOfAGibibyteIsReadToTheBoundOnly) {
  TempDirectory dir{CurrentDirectory::kEnter};
  dir.WriteFile("sparse", "");
  ASSERT_EQ(truncate(dir.PathOf("sparse").c_str(), off_t{1} << 30), 0);
  for (const std::size_t piece : {kTextFileBound, std::size_t{4096}}) {
    read_piece = piece;
    const Read read = ReadLinesOf("sparse");
    EXPECT_EQ(read.lines, std::vector<std::string>{std::string(255, '\0')}) << piece;
    EXPECT_GE(read.calls, 1) << piece;
    EXPECT_LE(read.calls, static_cast<int>(kTextFileBound / piece) + 1) << piece;
  }
  read_piece = kTextFileBound;
}

// Past the bound nothing is read: a first line longer than 64 KiB is line 1
// cut to 255, and what follows it is no line; a line end just inside the
// bound still ends its line, and the line after it stops at the bound.
TEST(TextFileBound, NothingPastTheFirst64KibIsText) {
  const std::size_t bound = kTextFileBound;
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"no line end in the bound",
       std::string(bound, 'a') + "\r\nSECOND\r\n",
       {std::string(255, 'a')}},
      {"no line end in twice the bound",
       std::string(2 * bound, 'b') + "\nSECOND\n",
       {std::string(255, 'b')}},
      {"a line end as the bound's last byte",
       std::string(bound - 1, 'c') + "\nSECOND\n",
       {std::string(255, 'c')}},
      {"CR at the bound's end, LF past it",
       std::string(bound - 1, 'd') + "\r\nSECOND\n",
       {std::string(255, 'd')}},
      {"a line that the bound cuts",
       "first\n" + std::string(bound - 9, 'e') + "\nSECOND\n",
       {"first", std::string(255, 'e'), "SE"}},
  };
  for (const auto& c : cases) {
    TempDirectory dir{CurrentDirectory::kEnter};
    dir.WriteFile("long", c.bytes);
    EXPECT_EQ(ReadLinesOf("long").lines, c.lines) << c.what;
  }
}

}  // namespace
}  // namespace mirvak
