#include "runtime/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "support/temp_directory.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

class RecordFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (file.fd >= 0) CloseRecordFile(file);
  }
  void Open(const char* name, std::uint32_t record_size,
            FileAccess access = FileAccess::kReadWrite) {
    if (file.fd >= 0) CloseRecordFile(file);
    file = {.name = name, .record_size = record_size, .access = access};
    OpenRecordFile(file, tree);
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  RecordFile file;
  HostTree tree;  // a run's own, fresh for each test
  ScopedSystemCalls calls;
};

TEST_F(RecordFileTest, OpenFailuresGiveTheirNumbers) {
  dir.MakeDirectory("folder");
  ASSERT_TRUE(dir.MakeFifo("fifo"));
  ASSERT_EQ(symlink("/dev/zero", dir.PathOf("zero").c_str()), 0);
  dir.WriteFile("plain", "x");
  // Only a regular file is a record file: the open of a FIFO to read would
  // wait for a writer, a read of it would block, and a device's reads never
  // end; each fails at once, read only (mirvak.cfg) as to read and write.
  struct Case {
    const char* name;
    int failure;
  } cases[] = {{"missing", 2}, {"nowhere/file", 2}, {"plain/file", 3},   {"folder", 5},
               {"fifo", 5},    {"/dev/zero", 5},    {"/dev/urandom", 5}, {"zero", 5}};
  for (const FileAccess access : {FileAccess::kReadWrite, FileAccess::kRead}) {
    for (const Case& c : cases) {
      Open(c.name, 10, access);
      EXPECT_EQ(TakeFailure(), c.failure) << c.name;
      EXPECT_LT(file.fd, 0) << c.name;
    }
  }
}

TEST_F(RecordFileTest, ReadsWholeRecordsAndAShortOneIsFailure100) {
  dir.WriteFile("roster", std::string(10, 'a') + std::string(10, 'b') + "cc");
  Open("roster", 10);
  ASSERT_EQ(TakeFailure(), 0);
  EXPECT_EQ(FileSize(file), 22u);

  char buffer[10];
  EXPECT_TRUE(ReadRecord(file, 1, buffer));
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'b'));
  EXPECT_TRUE(ReadRecord(file, 0, buffer));
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'a'));
  EXPECT_EQ(TakeFailure(), 0);

  EXPECT_TRUE(ReadRecord(file, 2, buffer));
  EXPECT_EQ(TakeFailure(), kFailureShortRead);
}

// The end test is the read: what reading record 0, 1, ... gives, for every
// way a file can end.
TEST_F(RecordFileTest, ReadFindsTheEndByReadingNothing) {
  struct Step {
    bool read;
    int failure;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Step> steps;
  } cases[] = {
      {"empty", "", {{false, 0}, {false, 0}}},
      {"whole records", "aaaabbbb", {{true, 0}, {true, 0}, {false, 0}}},
      {"partial last record", "aaaabb", {{true, 0}, {true, kFailureShortRead}, {false, 0}}},
      {"only a partial record", "a", {{true, kFailureShortRead}, {false, 0}}},
  };
  for (const Case& c : cases) {
    dir.WriteFile("roster", c.bytes);
    Open("roster", 4);
    ASSERT_EQ(TakeFailure(), 0) << c.what;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      char buffer[4] = {};
      EXPECT_EQ(ReadRecord(file, i, buffer), c.steps[i].read) << c.what << " " << i;
      EXPECT_EQ(TakeFailure(), c.steps[i].failure) << c.what << " " << i;
      if (c.steps[i].read && c.steps[i].failure == 0) {
        EXPECT_EQ(std::string(buffer, 4), c.bytes.substr(i * 4, 4)) << c.what << " " << i;
      }
    }
    CloseRecordFile(file);
  }
}

// A failed read says nothing about the end: the caller reads on and the
// failure is held for its check; a retry reads the record.
TEST_F(RecordFileTest, AFailedReadIsNoEnd) {
  dir.WriteFile("roster", "abcd");
  Open("roster", 4);
  static int failures;
  failures = 1;
  calls->pread = [](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
    if (failures-- > 0) {
      errno = EIO;
      return -1;
    }
    return RealSystemCalls().pread(fd, buffer, count, offset);
  };
  char buffer[4];
  EXPECT_TRUE(ReadRecord(file, 0, buffer));
  EXPECT_EQ(TakeFailure(), 31);
  EXPECT_TRUE(ReadRecord(file, 0, buffer));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_FALSE(ReadRecord(file, 1, buffer));
  EXPECT_EQ(TakeFailure(), 0);
}

TEST_F(RecordFileTest, OperationsRunWhileAFailureIsPending) {
  dir.WriteFile("roster", std::string(4, 'z'));
  Open("roster", 4);
  SetFailure(31, "a test's failure");
  char buffer[4] = {};
  ReadRecord(file, 0, buffer);
  EXPECT_EQ(std::string(buffer, 4), "zzzz");
  EXPECT_EQ(TakeFailure(), 31);
}

TEST_F(RecordFileTest, InterruptedReadsAreRetriedNotReported) {
  dir.WriteFile("roster", "abcd");
  Open("roster", 4);
  static int interruptions;
  interruptions = 2;
  calls->pread = [](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
    if (interruptions-- > 0) {
      errno = EINTR;
      return -1;
    }
    return RealSystemCalls().pread(fd, buffer, count, offset);
  };
  char buffer[4];
  ReadRecord(file, 0, buffer);
  EXPECT_EQ(TakeFailure(), 0);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

TEST_F(RecordFileTest, AFailedReadIsReportedWithItsNumber) {
  dir.WriteFile("roster", "abcd");
  Open("roster", 4);
  calls->pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  char buffer[4];
  ReadRecord(file, 0, buffer);
  EXPECT_EQ(TakeFailure(), 31);
}

// The reads ReadFileStart asks of the system, each brought at most
// `read_piece` bytes, as a file system may give less than asked.
int start_reads = 0;
std::size_t read_piece = SIZE_MAX;

ssize_t PiecewisePread(int fd, void* buffer, std::size_t count, off_t offset) {
  ++start_reads;
  return RealSystemCalls().pread(fd, buffer, std::min(count, read_piece), offset);
}

// The start of a file, up to a bound of 64 KiB, in one read that the size the
// open saw ends; a read that brings less goes on, whatever the file's size
// beyond the bound (a sparse file of 64 GiB costs what a small one does).
TEST_F(RecordFileTest, ReadFileStartReadsTheStartInOneRead) {
  constexpr std::size_t kBound = 64 * 1024;
  const std::string small = "Sysop\r\n[SO]\r\nG: /srv/g\r\n";
  std::string pattern;
  for (int i = 0; i < 100000; ++i) pattern.push_back(static_cast<char>('a' + i % 26));
  struct Case {
    const char* what;
    std::string bytes;
    off_t sparse_size;  // when not 0, the file is this long, all NULs
    std::size_t piece;
    std::string text;  // what is read
    int reads;
  } cases[] = {
      {"empty", "", 0, SIZE_MAX, "", 1},
      {"small", small, 0, SIZE_MAX, small, 1},
      {"10,000 bytes", pattern.substr(0, 10000), 0, SIZE_MAX, pattern.substr(0, 10000), 1},
      {"the bound exactly", pattern.substr(0, kBound), 0, SIZE_MAX, pattern.substr(0, kBound), 1},
      {"past the bound", pattern, 0, SIZE_MAX, pattern.substr(0, kBound), 1},
      {"sparse, 64 GiB", "", off_t{64} << 30, SIZE_MAX, std::string(kBound, '\0'), 1},
      {"small, a byte a read", small, 0, 1, small, 24},
      {"10,000 bytes in pieces of 4096", pattern.substr(0, 10000), 0, 4096,
       pattern.substr(0, 10000), 3},
      {"sparse, 64 GiB, in pieces of 4096", "", off_t{64} << 30, 4096, std::string(kBound, '\0'),
       16},
  };
  for (const Case& c : cases) {
    dir.WriteFile("text", c.bytes);
    if (c.sparse_size != 0) {
      ASSERT_EQ(truncate(dir.PathOf("text").c_str(), c.sparse_size), 0);
    }
    Open("text", 1, FileAccess::kRead);
    ASSERT_EQ(TakeFailure(), 0) << c.what;
    start_reads = 0;
    read_piece = c.piece;
    calls->pread = PiecewisePread;
    EXPECT_EQ(ReadFileStart(file, kBound), c.text) << c.what;
    EXPECT_EQ(TakeFailure(), 0) << c.what;
    EXPECT_EQ(start_reads, c.reads) << c.what;
    calls->pread = RealSystemCalls().pread;
  }
}

// A file cut after it was opened ends where a read finds nothing; one that
// grew keeps what the first read brought.
TEST_F(RecordFileTest, ReadFileStartEndsWhereAReadFindsNothing) {
  dir.WriteFile("text", std::string(10000, 'x'));
  Open("text", 1, FileAccess::kRead);
  ASSERT_EQ(truncate(dir.PathOf("text").c_str(), 5000), 0);
  start_reads = 0;
  read_piece = 4096;
  calls->pread = PiecewisePread;
  EXPECT_EQ(ReadFileStart(file, 64 * 1024), std::string(5000, 'x'));
  EXPECT_EQ(start_reads, 3);  // 4096, 904, then nothing

  dir.WriteFile("grown", "first");
  Open("grown", 1, FileAccess::kRead);
  dir.WriteFile("grown", "first and more");
  start_reads = 0;
  read_piece = SIZE_MAX;
  EXPECT_EQ(ReadFileStart(file, 64 * 1024), "first and more");
  EXPECT_EQ(start_reads, 1);
  EXPECT_EQ(TakeFailure(), 0);
}

// A failed read, after one that brought part of the file, leaves nothing
// read and its failure pending.
TEST_F(RecordFileTest, AFailedReadFileStartIsEmptyWithItsFailure) {
  dir.WriteFile("text", "first\r\nsecond\r\n");
  Open("text", 1, FileAccess::kRead);
  static int preads;
  preads = 0;
  calls->pread = [](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
    if (++preads == 1)
      return RealSystemCalls().pread(fd, buffer, std::min<std::size_t>(count, 6), offset);
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(ReadFileStart(file, 64 * 1024), "");
  const Failure failure = TakePendingFailure();
  EXPECT_EQ(failure.number, 31);
  EXPECT_EQ(failure.what, "reading text (" + dir.PathOf("text") + "): Input/output error");
}

TEST_F(RecordFileTest, CreateNeverTruncatesAnExistingFile) {
  dir.WriteFile("MESSAGE.1", "kept");
  file = {.name = "MESSAGE.1"};
  CreateRecordFile(file, tree);
  EXPECT_EQ(TakeFailure(), 0);
  CloseRecordFile(file);
  EXPECT_EQ(dir.ReadFile("MESSAGE.1"), "kept");

  file = {.name = "MESSAGE.2"};
  CreateRecordFile(file, tree);
  EXPECT_EQ(TakeFailure(), 0);
  EXPECT_EQ(FileSize(file), 0u);
}

// A file is opened by what the BBS's name for it means on the host: both
// separators part folders, and a mapped drive is its folder. Nothing is made
// under the name as it is spelled.
TEST_F(RecordFileTest, CreatesTheHostFileItsBbsNameMeans) {
  dir.MakeDirectory("data");
  dir.MakeDirectory("g/DATA");
  tree.mappings['G' - 'A'] = dir.PathOf("g");
  struct Case {
    const char* name;
    const char* host;
  } cases[] = {{"data\\MESSAGE.1", "data/MESSAGE.1"}, {"G:\\DATA\\MESSAGE.2", "g/DATA/MESSAGE.2"}};
  for (const Case& c : cases) {
    file = {.name = c.name};
    CreateRecordFile(file, tree);
    EXPECT_EQ(TakeFailure(), 0) << c.name;
    CloseRecordFile(file);
    EXPECT_TRUE(dir.Exists(c.host)) << c.name;
    EXPECT_FALSE(dir.Exists(c.name)) << c.name;
  }
}

// Opens of files, not of the folders a name is looked up in.
int file_opens = 0;

// Names that name no host file are never opened, whether to read or to
// create: a drive that is neither mapped nor found above the current
// directory (missing, 2); a name holding a NUL, whose host path would end
// there (missing, 2); a name over 255 characters, which cut to fit is
// another file's, here the existing roster's (name too long, -206).
TEST_F(RecordFileTest, NamesThatNameNoHostFileAreNeverOpened) {
  const std::string long_folder(242, 'd');
  dir.MakeDirectory(long_folder);
  dir.WriteFile(long_folder + "/MULTNODE.DAT", "roster");
  dir.WriteFile("MULTNODE.DAT", "roster");
  struct Case {
    std::string name;
    int failure;
  } cases[] = {
      {"Q:\\NO_SUCH_BBS_7F3A\\DATA\\MESSAGE.1", 2},
      {std::string("MULTNODE.DAT\0MESSAGE.1", 22), 2},
      {long_folder + "/MULTNODE.DATMESSAGE.1", -206},  // the roster's name and 9 more
  };
  for (const Case& c : cases) {
    for (const bool create : {false, true}) {
      file_opens = 0;
      ScopedSystemCalls counting;
      counting->openat = [](int folder, const char* path, int flags, mode_t mode) {
        if ((flags & O_PATH) == 0) ++file_opens;
        return RealSystemCalls().openat(folder, path, flags, mode);
      };
      file = {.name = c.name, .access = create ? FileAccess::kAppend : FileAccess::kReadWrite};
      if (create) {
        CreateRecordFile(file, tree);
      } else {
        OpenRecordFile(file, tree);
      }
      EXPECT_EQ(TakeFailure(), c.failure) << c.name.size() << " create " << create;
      EXPECT_LT(file.fd, 0);
      EXPECT_EQ(file_opens, 0) << c.name.size() << " create " << create;
    }
  }
  EXPECT_EQ(dir.ReadFile(long_folder + "/MULTNODE.DAT"), "roster");
  EXPECT_EQ(dir.ReadFile("MULTNODE.DAT"), "roster");
}

// A file opened to append to is opened write-only and without blocking: a
// FIFO that nobody reads is refused (drive not ready, 21) instead of taking
// a record that is then lost. One that is read is no regular file either:
// refused with access denied (5), and its reader gets nothing.
TEST_F(RecordFileTest, AFifoIsNoFileToAppendTo) {
  ASSERT_TRUE(dir.MakeFifo("MESSAGE.1"));
  file = {.name = "MESSAGE.1", .access = FileAccess::kAppend};
  CreateRecordFile(file, tree);
  EXPECT_EQ(TakeFailure(), 21);
  EXPECT_LT(file.fd, 0);

  const int reader = ::open("MESSAGE.1", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  file = {.name = "MESSAGE.1", .access = FileAccess::kAppend};
  CreateRecordFile(file, tree);
  EXPECT_EQ(TakeFailure(), 5);
  EXPECT_LT(file.fd, 0);
  char got[2] = {};
  EXPECT_EQ(::read(reader, got, sizeof got), 0) << "the FIFO got nothing";
  ::close(reader);
}

// As root, a link is followed only in a folder root alone may change; where
// others may write, a link is refused as a path that is not there (3), to
// read and to create alike, and a file with a second link as access denied
// (5): either may have been put there by anyone.
TEST_F(RecordFileTest, AsRootLinksAreFollowedOnlyWhereRootAloneMayChangeTheFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  dir.WriteFile("target", "root's own");
  dir.WriteFile("elsewhere", "root's too");
  ASSERT_EQ(symlink("target", dir.PathOf("link").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.PathOf("dangling").c_str()), 0);
  ASSERT_EQ(::link(dir.PathOf("elsewhere").c_str(), dir.PathOf("hard").c_str()), 0);
  const struct {
    mode_t folder;
    int link;  // the failure of each name: the link, the dangling one, the hard link
    int dangling;
    int hard;
  } cases[] = {
      {0700, 0, 0, 0},  {0755, 0, 0, 0},  {0775, 3, 3, 5}, {0777, 3, 3, 5},
      {01777, 3, 3, 5}, {02775, 3, 3, 5}, {0757, 3, 3, 5},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(dir.path().c_str(), c.folder), 0);
    for (const bool create : {false, true}) {
      for (const auto& [name, failure] :
           {std::pair{"link", c.link}, {"dangling", c.dangling}, {"hard", c.hard}}) {
        // A dangling link is a missing file to read.
        const int expected =
            std::string_view(name) == "dangling" && !create && failure == 0 ? 2 : failure;
        tree = HostTree();  // the folder's mode is read as it is opened
        ::unlink(dir.PathOf("missing").c_str());
        file = {.name = name, .access = create ? FileAccess::kAppend : FileAccess::kReadWrite};
        if (create) {
          CreateRecordFile(file, tree);
        } else {
          OpenRecordFile(file, tree);
        }
        EXPECT_EQ(TakeFailure(), expected)
            << name << " in a folder " << std::oct << c.folder << " create " << create;
        EXPECT_EQ(file.fd >= 0, expected == 0) << name;
        // Followed to create, a dangling link makes its target.
        if (std::string_view(name) == "dangling") {
          EXPECT_EQ(dir.Exists("missing"), create && failure == 0) << std::oct << c.folder;
        }
        if (file.fd >= 0) CloseRecordFile(file);
      }
    }
  }
  EXPECT_EQ(dir.ReadFile("target"), "root's own");
}

}  // namespace
}  // namespace mirvak
