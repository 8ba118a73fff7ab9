// Record files: files taken as a sequence of fixed-size records.
//
// Sizes and positions are counted in records (bytes divided by the record
// size, remainder dropped); positioning at record k goes to byte k times the
// record size; the end test is true when the position equals the size. A read
// that finds fewer bytes than a whole record is failure 100.
//
// A walk over every record takes its end test and its reads from the file's
// read-ahead (ReadRecordUnlessAtEnd): one read fetches the records from the
// position on, as many whole ones as kReadAheadBytes holds and one byte
// more, and the walk's next reads are served from them. A fetch that comes
// back short at the end of a record has met the end of the file, so the end
// test needs no call of its own; one that stops inside a record reads on.
// The records and the end are as the file stood when their fetch was read.
// Nothing is kept from one walk to the next: taking the end, a failed read,
// a seek to anywhere but the position, ReadRecord, an append, an open, a
// close or naming the file anew drop what is held.
//
// Every operation stores its failure as the pending failure (failure.h) and
// runs whether or not a failure is already pending; callers check afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/failure.h"
#include "runtime/short_string.h"

namespace mirvak {

// Open modes: access in bits 0 to 2 (0 read, 1 write, 2 read/write), sharing
// in bits 4 to 6. POSIX has no mandatory share modes, so deny-none, the only
// sharing this program asks for, is what every open gives anyway.
inline constexpr std::uint8_t kOpenReadWriteDenyNone = 0x42;
inline constexpr std::uint8_t kOpenReadWriteCompatible = 0x02;

// The read-ahead's size; records of this size or more are read one by one.
inline constexpr std::uint32_t kReadAheadBytes = 4096;

// How many whole records of `record_size` bytes one fetch of the read-ahead
// brings (it also asks for one byte more); 0 for records read one by one.
constexpr std::uint32_t ReadAheadRecords(std::uint32_t record_size) {
  return record_size < kReadAheadBytes ? (kReadAheadBytes - 1) / record_size : 0;
}

// The bytes a walk has fetched: the file's from byte `start` on, whole
// records, and when the fetch met the end of the file the part of a record
// the file ends in. Only the first `length` bytes are ever set or read.
struct ReadAhead {
  bool held = false;
  bool reaches_end = false;  // the file ended at start + length when fetched
  std::uint32_t length = 0;
  std::uint64_t start = 0;
  unsigned char bytes[kReadAheadBytes];
};

// The open mode every record file is opened in.
extern std::uint8_t RecordFileOpenMode;

struct RecordFile {
  int fd = -1;
  bool named = false;
  std::uint32_t record_size = 1;
  std::uint64_t position = 0;  // in bytes
  // Opened for appending: every write lands at the true end of the file, even
  // when another process appended since this one last looked.
  bool append = false;
  // The name as open() takes it, at most 255 characters and a NUL, made
  // when the file is named rather than at every open.
  std::uint8_t name_length = 0;
  char path[kShortStringCapacity + 1] = {};
  ReadAhead ahead;
};

void AssignRecordFile(RecordFile& file, const ShortString& name);
// Names the file with the first `kept` characters of its name and `end`
// after them, cut at 255 characters in all: the way from one name to the
// next that shares its beginning, without forming the whole name anew.
// Inline: a walk names a file anew for each record it visits.
inline void RenameRecordFileEnd(RecordFile& file, std::size_t kept, std::string_view end) {
  file.ahead.held = false;
  const std::size_t start = kept < file.name_length ? kept : file.name_length;
  const std::size_t room = kShortStringCapacity - start;
  const std::size_t taken = end.size() < room ? end.size() : room;
  char* const out = file.path + start;
  // The common end is a number's few digits: quicker copied one by one than
  // through a call of memcpy.
  switch (taken) {
    case 3:
      out[2] = end[2];
      [[fallthrough]];
    case 2:
      out[1] = end[1];
      [[fallthrough]];
    case 1:
      out[0] = end[0];
      [[fallthrough]];
    case 0:
      break;
    default:
      std::memcpy(out, end.data(), taken);
  }
  file.name_length = static_cast<std::uint8_t>(start + taken);
  file.path[file.name_length] = '\0';
  file.named = true;
}
// Opens the existing file in RecordFileOpenMode, positioned at record 0. A
// directory is no record file: the open fails with access denied.
void OpenRecordFile(RecordFile& file, std::uint32_t record_size);
// Opens the file, creating it when it does not exist. An existing file is
// never truncated: what another process put there stays.
void CreateRecordFile(RecordFile& file, std::uint32_t record_size);
void CloseRecordFile(RecordFile& file);

// Appends `count` bytes to a file opened for appending, in one write. A write
// that stores only part of them is undone (the file is cut back to where the
// bytes began, unless something was appended after them) and is failure 101.
void AppendBytes(RecordFile& file, const void* bytes, std::size_t count);

inline void SeekRecord(RecordFile& file, std::uint64_t record) {
  if (!file.named || file.fd < 0) [[unlikely]] {
    FileUsable(file.named, file.fd);  // leaves 102 or 103 pending
    return;
  }
  const std::uint64_t position = record * file.record_size;
  // A walk seeks to where it stands: its next records stay in the read-ahead.
  if (position != file.position) file.ahead.held = false;
  file.position = position;
}
// Reads one record into `buffer` (record_size bytes).
void ReadRecord(RecordFile& file, void* buffer);
// The end test and ReadRecord in one, from the read-ahead: false, with
// nothing read and no failure, when the position is at the end of the file;
// otherwise true after ReadRecord's work, its failures included (a failed
// read is not known to be the end: it stays pending with the position
// unchanged, and nothing is held).
bool ReadRecordUnlessAtEnd(RecordFile& file, void* buffer);

namespace record_file_internal {
// ReadRecordUnlessAtEnd when the read-ahead holds no whole record at the
// position: it fetches, or finds the end or the partial last record.
bool ReadUnlessAtEndFromTheFile(RecordFile& file, void* buffer);
}  // namespace record_file_internal

// ReadRecordUnlessAtEnd for a walk that looks only at the start of each
// record: `buffer` still has room for record_size bytes, but of a record
// served from the read-ahead only the first `wanted` are copied there.
// Everything else (the end test, the position, the failures) is the same.
inline bool ReadRecordStartUnlessAtEnd(RecordFile& file, void* buffer, std::size_t wanted) {
  // The walk's common case first: a whole record waiting in the read-ahead.
  const ReadAhead& ahead = file.ahead;
  const std::uint64_t at = file.position - ahead.start;  // huge when before the start
  if (ahead.held && at <= ahead.length && ahead.length - at >= file.record_size) [[likely]] {
    // Two calls, so that a `wanted` known where this is inlined makes a
    // copy of known size.
    if (wanted <= file.record_size) [[likely]] {
      std::memcpy(buffer, ahead.bytes + at, wanted);
    } else {
      std::memcpy(buffer, ahead.bytes + at, file.record_size);
    }
    file.position += file.record_size;
    return true;
  }
  return record_file_internal::ReadUnlessAtEndFromTheFile(file, buffer);
}
// For a walk that takes the records the read-ahead holds past the position
// straight from there: at that position nothing is read, so nothing can fail,
// and their seeks, reads and checks would do no more than move the position.
// HeldRecordCount whole records start at HeldRecords(); SkipHeldRecords then
// moves past `count` of them, as that many reads would.
inline std::size_t HeldRecordCount(const RecordFile& file) {
  const ReadAhead& ahead = file.ahead;
  const std::uint64_t at = file.position - ahead.start;  // huge when before the start
  if (!ahead.held || at > ahead.length) return 0;
  return static_cast<std::size_t>((ahead.length - at) / file.record_size);
}
inline const unsigned char* HeldRecords(const RecordFile& file) {
  return file.ahead.bytes + (file.position - file.ahead.start);
}
inline void SkipHeldRecords(RecordFile& file, std::size_t count) {
  file.position += count * file.record_size;
}

std::uint64_t RecordFileSize(RecordFile& file);
std::uint64_t RecordFilePosition(const RecordFile& file);
bool AtEndOfRecordFile(RecordFile& file);

}  // namespace mirvak
