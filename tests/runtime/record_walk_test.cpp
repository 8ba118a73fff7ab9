// Walks over a record file as the roster's walks make them: what each walk
// reads, how it ends, and how many reads it asks of the system.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "support/temp_directory.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

// `count` records of `size` bytes, each unlike its neighbours, then `partial`
// bytes of one more; `variant` makes another file of the same shape.
std::string Records(std::size_t size, std::size_t count, std::size_t partial = 0, int variant = 0) {
  std::string bytes;
  for (std::size_t i = 0; i < count * size + partial; ++i) {
    bytes.push_back(static_cast<char>((i / size * 7 + i % size + variant * 13) % 251));
  }
  return bytes;
}

// The faults of this file: the read at `failing_offset` fails once with EIO;
// with `one_byte_at_record_starts`, a read from the start of a 198-byte
// record returns one byte only.
int preads = 0;
off_t failing_offset = -1;
bool one_byte_at_record_starts = false;

ssize_t CountingPread(int fd, void* buffer, std::size_t count, off_t offset) {
  ++preads;
  if (offset == failing_offset) {
    failing_offset = -1;
    errno = EIO;
    return -1;
  }
  if (one_byte_at_record_starts && offset % 198 == 0 && count > 1) count = 1;
  return RealSystemCalls().pread(fd, buffer, count, offset);
}

struct Walk {
  std::vector<std::string> records;  // read without a failure
  int failure = 0;                   // the first failure, which stops the walk
  std::uint64_t failed_at = 0;       // the record whose read failed
  bool ended = false;                // the end test was met
};

class RecordWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    preads = 0;
    failing_offset = -1;
    one_byte_at_record_starts = false;
    calls->pread = CountingPread;
  }
  void TearDown() override {
    if (file.fd >= 0) CloseRecordFile(file);
  }
  void Open(const std::string& bytes, std::uint32_t size) {
    if (file.fd >= 0) CloseRecordFile(file);
    dir.WriteFile("roster", bytes);
    file = {.name = "roster", .record_size = size};
    OpenRecordFile(file, tree);
    ASSERT_EQ(TakeFailure(), 0);
    preads = 0;
  }
  // A walk as the program makes it: read record after record from `first`
  // until the end, checking each read; `limit` records at most.
  Walk WalkOver(std::size_t limit = SIZE_MAX, std::uint64_t first = 0) {
    Walk walk;
    std::string buffer(file.record_size, '\0');
    for (std::uint64_t index = first; index - first < limit; ++index) {
      const bool read = ReadRecord(file, index, buffer.data());
      walk.failure = TakeFailure();
      if (!read) {
        walk.ended = true;
        break;
      }
      if (walk.failure != 0) {
        walk.failed_at = index;
        break;
      }
      walk.records.push_back(buffer);
    }
    return walk;
  }
  std::vector<std::string> Split(const std::string& bytes, std::size_t size) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
      records.push_back(bytes.substr(at, size));
    }
    return records;
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  RecordFile file;
  HostTree tree;  // a run's own, fresh for each test
  ScopedSystemCalls calls;
};

// One read per record, whatever the record size, and one more that finds the
// end; a partial last record takes its read and the one that finds nothing
// after it, and is failure 100 on the partial record.
TEST_F(RecordWalkTest, ReadsEachRecordWithOneRead) {
  struct Case {
    const char* what;
    std::uint32_t size;
    std::size_t count;    // whole records
    std::size_t partial;  // bytes of a last partial record
    int reads;            // asked of the system for the walk
  };
  const Case cases[] = {
      {"empty", 198, 0, 0, 1},
      {"one record", 198, 1, 0, 2},
      {"a full roster", 198, 255, 0, 256},
      {"small records", 7, 40, 0, 41},
      {"large records", 9471, 3, 0, 4},
      {"a partial last record", 198, 30, 97, 32},
      {"a partial last byte", 198, 30, 1, 32},
      {"only a partial record", 198, 0, 5, 2},
  };
  for (const Case& c : cases) {
    const std::string bytes = Records(c.size, c.count, c.partial);
    Open(bytes, c.size);
    const Walk walk = WalkOver();
    EXPECT_EQ(walk.records, Split(bytes, c.size)) << c.what;
    if (c.partial == 0) {
      EXPECT_TRUE(walk.ended) << c.what;
      EXPECT_EQ(walk.failure, 0) << c.what;
    } else {
      EXPECT_EQ(walk.failure, kFailureShortRead) << c.what;
      EXPECT_EQ(walk.failed_at, c.count) << c.what;
    }
    EXPECT_EQ(preads, c.reads) << c.what;
  }
}

// A read that stops inside a record says nothing about the end: the record
// is read on, and the walk is as without it.
TEST_F(RecordWalkTest, AReadThatStopsInsideARecordIsReadOn) {
  const std::string bytes = Records(198, 12, 30);
  Open(bytes, 198);
  one_byte_at_record_starts = true;
  const Walk walk = WalkOver();
  EXPECT_EQ(walk.records, Split(bytes, 198));
  EXPECT_EQ(walk.failure, kFailureShortRead);
}

// A failed read is held pending; the records before it were read, and a
// walk that goes on from the failed record reads the rest.
TEST_F(RecordWalkTest, AWalkGoesOnAfterAFailedRead) {
  for (const std::uint32_t size : {198u, 7u}) {
    const std::string bytes = Records(size, 10);
    const std::vector<std::string> all = Split(bytes, size);
    Open(bytes, size);
    failing_offset = static_cast<off_t>(4 * size);
    const Walk walk = WalkOver();
    EXPECT_EQ(walk.failure, 31) << size;
    EXPECT_EQ(walk.failed_at, 4u) << size;
    EXPECT_EQ(walk.records, std::vector<std::string>(all.begin(), all.begin() + 4)) << size;

    const Walk rest = WalkOver(SIZE_MAX, walk.failed_at);
    EXPECT_TRUE(rest.ended) << size;
    EXPECT_EQ(rest.failure, 0) << size;
    EXPECT_EQ(rest.records, std::vector<std::string>(all.begin() + 4, all.end())) << size;
  }
}

// Whether the first walk met the end or stopped early, the second sees the
// file as it is then, its records and its end.
TEST_F(RecordWalkTest, ASecondWalkSeesTheRecordsChangedBetweenWalks) {
  struct Case {
    const char* what;
    std::size_t first_count;
    std::size_t first_walk;  // records the first walk reads at most
    std::size_t second_count;
  } cases[] = {
      {"rewritten", 22, SIZE_MAX, 22},
      {"grown", 20, SIZE_MAX, 23},
      {"cut", 41, SIZE_MAX, 3},
      {"rewritten after a walk that stopped early", 22, 3, 22},
  };
  for (const Case& c : cases) {
    Open(Records(198, c.first_count), 198);
    const Walk first = WalkOver(c.first_walk);
    EXPECT_EQ(first.failure, 0) << c.what;
    const std::string changed = Records(198, c.second_count, 0, 1);
    dir.WriteFile("roster", changed);  // the same file, still open
    const Walk second = WalkOver();
    EXPECT_TRUE(second.ended) << c.what;
    EXPECT_EQ(second.failure, 0) << c.what;
    EXPECT_EQ(second.records, Split(changed, 198)) << c.what;
  }
}

}  // namespace
}  // namespace mirvak
