// Walks over a record file through its read-ahead: what each walk reads, how
// it ends, and how many reads it asks of the system, where the records and
// the file's end fall against the fetches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "runtime/system_calls.h"
#include "support/temp_directory.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

// `count` records of `size` bytes, each unlike its neighbours, then `partial`
// bytes of one more; `seed` makes another file of the same shape.
std::string Records(std::size_t size, std::size_t count, std::size_t partial = 0, int seed = 0) {
  std::string bytes;
  for (std::size_t i = 0; i < count * size + partial; ++i) {
    bytes.push_back(static_cast<char>((i / size * 7 + i % size + seed * 13) % 251));
  }
  return bytes;
}

// The faults of this file: the read at `failing_offset` fails once with EIO;
// with `one_byte_at_record_starts`, a read from the start of a 198-byte
// record (as every fetch begins) returns one byte only.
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
  std::uint64_t failed_at = 0;       // the position after the failing read
  bool ended = false;                // the end test was met
};

class RecordWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeFailure();
    RecordFileOpenMode = kOpenReadWriteDenyNone;
    preads = 0;
    failing_offset = -1;
    one_byte_at_record_starts = false;
    Sys().pread = CountingPread;
  }
  void TearDown() override {
    Sys() = RealSystemCalls();
    if (file.fd >= 0) CloseRecordFile(file);
    TakeFailure();
  }
  void Open(const std::string& bytes, std::uint32_t size) {
    if (file.fd >= 0) CloseRecordFile(file);
    dir.WriteFile("roster", bytes);
    AssignRecordFile(file, ShortString("roster"));
    OpenRecordFile(file, size);
    ASSERT_EQ(TakeFailure(), 0);
    preads = 0;
  }
  // A walk as the program makes it: seek, read unless at the end, check;
  // `limit` records at most. With `wanted`, the walk reads only the start of
  // each record, and keeps that.
  Walk WalkOver(std::size_t limit = SIZE_MAX, std::size_t wanted = 0) {
    Walk walk;
    std::string buffer(file.record_size, '\0');
    for (std::uint64_t index = 0; index < limit; ++index) {
      SeekRecord(file, index);
      const bool read = wanted == 0 ? ReadRecordUnlessAtEnd(file, buffer.data())
                                    : ReadRecordStartUnlessAtEnd(file, buffer.data(), wanted);
      if (wanted != 0) buffer.resize(wanted < file.record_size ? wanted : file.record_size);
      walk.failure = TakeFailure();
      if (!read) {
        walk.ended = true;
        break;
      }
      if (walk.failure != 0) {
        walk.failed_at = file.position;
        break;
      }
      walk.records.push_back(buffer);
      buffer.resize(file.record_size);
    }
    return walk;
  }
  // `records`, each cut to its first `wanted` bytes.
  static std::vector<std::string> Starts(std::vector<std::string> records, std::size_t wanted) {
    for (std::string& record : records) record.resize(std::min(wanted, record.size()));
    return records;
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
};

// Record sizes that do not divide a fetch, one that fills it but for the
// byte past it, and one too large to read ahead.
TEST_F(RecordWalkTest, ReadsEveryRecordWhereverTheFetchesEnd) {
  struct Case {
    const char* what;
    std::uint32_t size;
    std::size_t count;    // whole records, in fetches of ReadAheadRecords(size)
    std::size_t partial;  // bytes of a last partial record
    int reads;            // asked of the system for the walk
  };
  const std::size_t r198 = ReadAheadRecords(198), r100 = ReadAheadRecords(100);
  const Case cases[] = {
      {"empty", 198, 0, 0, 1},
      {"less than one fetch", 198, r198 - 1, 0, 1},
      {"spanning three fetches", 198, 3 * r198 + 5, 0, 4},
      {"spanning fetches, small records", 7, 2 * ReadAheadRecords(7) + 1, 0, 3},
      {"spanning fetches, 100 bytes", 100, 2 * r100 + 3, 0, 3},
      {"ending at a fetch's end", 198, r198, 0, 1},
      {"ending at the second fetch's end", 198, 2 * r198, 0, 2},
      {"a partial record after a fetch", 198, r198, 97, 3},
      {"a partial byte after a fetch", 198, r198, 1, 3},
      {"a partial record inside a fetch", 198, r198 + 3, 50, 3},
      {"only a partial record", 198, 0, 5, 2},
      {"one record a fetch", 4095, 3, 0, 3},
      {"records too large to read ahead", 5000, 2, 0, 3},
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
      EXPECT_EQ(walk.failed_at, bytes.size()) << c.what;
    }
    EXPECT_EQ(preads, c.reads) << c.what;
  }
}

// A read that stops inside a record says nothing about the end: the fetch
// reads on, and the walk is as without it.
TEST_F(RecordWalkTest, AReadThatStopsInsideARecordIsReadOn) {
  const std::string bytes = Records(198, 2 * ReadAheadRecords(198) + 4, 30);
  Open(bytes, 198);
  one_byte_at_record_starts = true;
  const Walk walk = WalkOver();
  EXPECT_EQ(walk.records, Split(bytes, 198));
  EXPECT_EQ(walk.failure, kFailureShortRead);
}

// A failed fetch is held pending with the position where it was and nothing
// fetched; the records before it were read, and a walk that goes on reads
// the rest afresh.
TEST_F(RecordWalkTest, AFailedReadInTheSecondFetchKeepsThePosition) {
  for (const std::uint32_t size : {198u, 7u}) {
    const std::size_t per_fetch = ReadAheadRecords(size);
    const std::string bytes = Records(size, 2 * per_fetch + 3);
    const std::vector<std::string> all = Split(bytes, size);
    Open(bytes, size);
    failing_offset = static_cast<off_t>(per_fetch * size);
    const Walk walk = WalkOver();
    EXPECT_EQ(walk.failure, 31) << size;
    EXPECT_EQ(walk.failed_at, per_fetch * size) << size;
    EXPECT_EQ(walk.records, std::vector<std::string>(all.begin(), all.begin() + per_fetch)) << size;

    std::string buffer(size, '\0');
    std::vector<std::string> rest;
    while (ReadRecordUnlessAtEnd(file, buffer.data())) rest.push_back(buffer);
    EXPECT_EQ(TakeFailure(), 0) << size;
    EXPECT_EQ(rest, std::vector<std::string>(all.begin() + per_fetch, all.end())) << size;
  }
}

// Nothing is kept from one walk to the next, whether the first walk met the
// end or stopped early: the second sees the file as it is then, its records
// and its end.
TEST_F(RecordWalkTest, ASecondWalkSeesTheRecordsChangedBetweenWalks) {
  const std::size_t per_fetch = ReadAheadRecords(198);
  struct Case {
    const char* what;
    std::size_t first_count;
    std::size_t first_walk;  // records the first walk reads at most
    std::size_t second_count;
  } cases[] = {
      {"rewritten", per_fetch + 2, SIZE_MAX, per_fetch + 2},
      {"grown past a fetch", per_fetch, SIZE_MAX, per_fetch + 3},
      {"cut", 2 * per_fetch + 1, SIZE_MAX, 3},
      {"rewritten after a walk that stopped early", per_fetch + 2, 3, per_fetch + 2},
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

// A walk that reads only the start of each record, as the roster's walks
// do, is the same walk: the same end, failures, positions and system reads,
// with each record's start. Whole records in fetches, a partial last record,
// a failed fetch, a record read one by one, and a start asked larger than
// the record.
TEST_F(RecordWalkTest, AWalkOfRecordStartsIsTheSameWalk) {
  const std::size_t r198 = ReadAheadRecords(198);
  struct Case {
    const char* what;
    std::uint32_t size;
    std::size_t count;
    std::size_t partial;
    off_t failing_offset;
    std::size_t wanted;
  } cases[] = {
      {"whole records", 198, 2 * r198 + 5, 0, -1, 2},
      {"a partial last record", 198, r198 + 1, 50, -1, 2},
      {"a failed second fetch", 198, 2 * r198, 0, static_cast<off_t>(r198 * 198), 2},
      {"records read one by one", kReadAheadBytes, 3, 10, -1, 2},
      {"a start larger than the record", 7, 20, 3, -1, 9},
  };
  for (const Case& c : cases) {
    const std::string bytes = Records(c.size, c.count, c.partial);
    Open(bytes, c.size);
    failing_offset = c.failing_offset;
    const Walk whole = WalkOver();
    const int whole_reads = preads;
    const std::uint64_t whole_end = file.position;

    Open(bytes, c.size);
    failing_offset = c.failing_offset;
    const Walk starts = WalkOver(SIZE_MAX, c.wanted);
    EXPECT_EQ(preads, whole_reads) << c.what;
    EXPECT_EQ(file.position, whole_end) << c.what;
    EXPECT_EQ(starts.ended, whole.ended) << c.what;
    EXPECT_EQ(starts.failure, whole.failure) << c.what;
    EXPECT_EQ(starts.failed_at, whole.failed_at) << c.what;
    EXPECT_EQ(starts.records, Starts(whole.records, c.wanted)) << c.what;
  }
}

}  // namespace
}  // namespace mirvak
