#include "runtime/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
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

class RecordFileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (file.fd >= 0) CloseRecordFile(file);
  }
  void Open(const char* name, std::uint32_t record_size) {
    AssignRecordFile(file, ShortString(name));
    OpenRecordFile(file, record_size, tree);
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  RecordFile file;
  HostTree tree;  // a run's own, fresh for each test
  ScopedSystemCalls calls;
};

TEST_F(RecordFileTest, OpenFailuresGiveTheirNumbers) {
  dir.MakeDirectory("folder");
  ASSERT_TRUE(dir.MakeFifo("fifo"));
  // Only a regular file is a record file: a FIFO would block a read, a device
  // never end one.
  struct Case {
    const char* name;
    int failure;
  } cases[] = {{"missing", 2}, {"nowhere/file", 2}, {"folder", 5}, {"fifo", 5}, {"/dev/zero", 5}};
  dir.WriteFile("plain", "x");
  const Case not_a_directory{"plain/file", 3};
  for (const Case& c : cases) {
    Open(c.name, 10);
    EXPECT_EQ(TakeFailure(), c.failure) << c.name;
    EXPECT_LT(file.fd, 0) << c.name;
  }
  Open(not_a_directory.name, 10);
  EXPECT_EQ(TakeFailure(), not_a_directory.failure);
}

TEST_F(RecordFileTest, ReadsWholeRecordsAndAShortOneIsFailure100) {
  dir.WriteFile("roster", std::string(10, 'a') + std::string(10, 'b') + "cc");
  Open("roster", 10);
  ASSERT_EQ(TakeFailure(), 0);
  EXPECT_EQ(RecordFileSize(file), 2u);  // the partial record does not count

  char buffer[10];
  ReadRecord(file, buffer);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'a'));
  EXPECT_EQ(file.position, 10u);
  SeekRecord(file, 1);
  ReadRecord(file, buffer);
  EXPECT_EQ(std::string(buffer, 10), std::string(10, 'b'));
  EXPECT_EQ(TakeFailure(), 0);
  EXPECT_EQ(file.position, 20u);

  ReadRecord(file, buffer);
  EXPECT_EQ(TakeFailure(), kFailureShortRead);
  EXPECT_EQ(file.position, 22u);  // the short read consumed what was left
}

// The walk's end test and read in one: what each call gives, and where it
// leaves the position, for every way a file can end.
TEST_F(RecordFileTest, ReadUnlessAtEndFindsTheEndByReadingNothing) {
  struct Step {
    bool read;
    int failure;
    std::uint64_t position;  // in bytes, after the call
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Step> steps;
  } cases[] = {
      {"empty", "", {{false, 0, 0}, {false, 0, 0}}},
      {"whole records", "aaaabbbb", {{true, 0, 4}, {true, 0, 8}, {false, 0, 8}}},
      {"partial last record",
       "aaaabb",
       {{true, 0, 4}, {true, kFailureShortRead, 6}, {false, 0, 6}}},
      {"only a partial record", "a", {{true, kFailureShortRead, 1}, {false, 0, 1}}},
  };
  for (const Case& c : cases) {
    dir.WriteFile("roster", c.bytes);
    Open("roster", 4);
    ASSERT_EQ(TakeFailure(), 0) << c.what;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      char buffer[4] = {};
      EXPECT_EQ(ReadRecordUnlessAtEnd(file, buffer), c.steps[i].read) << c.what << " " << i;
      EXPECT_EQ(TakeFailure(), c.steps[i].failure) << c.what << " " << i;
      EXPECT_EQ(file.position, c.steps[i].position) << c.what << " " << i;
      if (c.steps[i].read && c.steps[i].failure == 0) {
        EXPECT_EQ(std::string(buffer, 4), c.bytes.substr(i * 4, 4)) << c.what << " " << i;
      }
    }
    CloseRecordFile(file);
  }
}

// A failed read says nothing about the end: the caller reads on and the
// failure is held for its check. The position stays, so a retry reads the
// same record.
TEST_F(RecordFileTest, AFailedReadUnlessAtEndIsNoEnd) {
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
  EXPECT_TRUE(ReadRecordUnlessAtEnd(file, buffer));
  EXPECT_EQ(TakeFailure(), 31);
  EXPECT_EQ(file.position, 0u);
  EXPECT_TRUE(ReadRecordUnlessAtEnd(file, buffer));
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_FALSE(ReadRecordUnlessAtEnd(file, buffer));
  EXPECT_EQ(TakeFailure(), 0);

  RecordFile closed;
  AssignRecordFile(closed, ShortString("roster"));
  EXPECT_FALSE(ReadRecordUnlessAtEnd(closed, buffer));
  EXPECT_EQ(TakeFailure(), kFailureFileNotOpen);
}

TEST_F(RecordFileTest, OperationsRunWhileAFailureIsPending) {
  dir.WriteFile("roster", std::string(4, 'z'));
  Open("roster", 4);
  SetFailure(31, "a test's failure");
  char buffer[4] = {};
  ReadRecord(file, buffer);
  EXPECT_EQ(std::string(buffer, 4), "zzzz");
  EXPECT_EQ(TakeFailure(), 31);
}

TEST_F(RecordFileTest, UnnamedAndClosedFilesAreFailures102And103) {
  RecordFile unnamed;
  char buffer[1];
  ReadRecord(unnamed, buffer);
  EXPECT_EQ(TakeFailure(), kFailureFileNotNamed);
  AssignRecordFile(unnamed, ShortString("x"));
  ReadRecord(unnamed, buffer);
  EXPECT_EQ(TakeFailure(), kFailureFileNotOpen);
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
  ReadRecord(file, buffer);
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
  ReadRecord(file, buffer);
  EXPECT_EQ(TakeFailure(), 31);
}

TEST_F(RecordFileTest, CreateNeverTruncatesAnExistingFile) {
  dir.WriteFile("MESSAGE.1", "kept");
  AssignRecordFile(file, ShortString("MESSAGE.1"));
  CreateRecordFile(file, 1, tree);
  EXPECT_EQ(TakeFailure(), 0);
  CloseRecordFile(file);
  EXPECT_EQ(dir.ReadFile("MESSAGE.1"), "kept");

  AssignRecordFile(file, ShortString("MESSAGE.2"));
  CreateRecordFile(file, 1, tree);
  EXPECT_EQ(TakeFailure(), 0);
  EXPECT_EQ(RecordFileSize(file), 0u);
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
    AssignRecordFile(file, ShortString(c.name));
    CreateRecordFile(file, 1, tree);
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
      AssignRecordFile(file, c.name);
      if (create) {
        file.append = true;
        CreateRecordFile(file, 1, tree);
      } else {
        OpenRecordFile(file, 1, tree);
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
  AssignRecordFile(file, "MESSAGE.1");
  file.append = true;
  CreateRecordFile(file, 1, tree);
  EXPECT_EQ(TakeFailure(), 21);
  EXPECT_LT(file.fd, 0);

  const int reader = ::open("MESSAGE.1", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  CreateRecordFile(file, 1, tree);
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
        ForgetLookups(tree);  // the folder's mode is read as it is opened
        ::unlink(dir.PathOf("missing").c_str());
        AssignRecordFile(file, name);
        file.append = create;
        if (create) {
          CreateRecordFile(file, 1, tree);
        } else {
          OpenRecordFile(file, 1, tree);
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
