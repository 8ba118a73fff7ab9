#include "runtime/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/failure.h"
#include "runtime/system_calls.h"

namespace mirvak {

std::uint8_t RecordFileOpenMode = kOpenReadWriteCompatible;

namespace {

int AccessFlags(std::uint8_t mode) {
  // Indexed by the access bits; every value past write-only is read/write.
  static constexpr int kAccessFlags[8] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR,
                                          O_RDWR,   O_RDWR,   O_RDWR, O_RDWR};
  return kAccessFlags[mode & 0x07];
}

// The failure of the system call that just failed, kept off the paths of the
// calls that succeed.
[[gnu::cold, gnu::noinline]] void SetFailureFromErrno() {
  SetFailure(FailureFromErrno(errno));
}

bool Usable(const RecordFile& file) {
  if (file.named && file.fd >= 0) [[likely]]
    return true;
  FileUsable(file.named, file.fd);  // leaves 102 or 103 pending
  return false;
}

void DropReadAhead(RecordFile& file) {
  file.ahead.held = false;
}

// Fills the read-ahead from the position: whole records and one byte more,
// so that a fetch the file cannot fill tells the end. A read that stops
// inside a record is read on, as for a single record; one that stops at the
// end of a record has met the end of the file. False after a failed read,
// which is left pending with nothing held.
bool FetchAhead(RecordFile& file) {
  ReadAhead& ahead = file.ahead;
  ahead.held = false;
  const std::size_t whole = std::size_t{ReadAheadRecords(file.record_size)} * file.record_size;
  const std::size_t wanted = whole + 1;
  std::size_t got = 0;
  while (got < wanted) {
    const ssize_t n =
        SysPread(file.fd, ahead.bytes + got, wanted - got, static_cast<off_t>(file.position + got));
    if (n < 0) {
      SetFailure(FailureFromErrno(errno));
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got % file.record_size == 0) break;
  }
  ahead.held = true;
  ahead.start = file.position;
  ahead.reaches_end = got < wanted;
  // The byte past the records only told that the file goes on: the next
  // fetch starts with it.
  ahead.length = static_cast<std::uint32_t>(ahead.reaches_end ? got : whole);
  return true;
}

void OpenWith(RecordFile& file, std::uint32_t record_size, int extra_flags) {
  if (!file.named) {
    SetFailure(kFailureFileNotNamed);
    return;
  }
  DropReadAhead(file);
  if (file.fd >= 0) SysClose(file.fd);
  if (file.append) extra_flags |= O_APPEND;
  file.fd = SysOpen(file.path, AccessFlags(RecordFileOpenMode) | O_CLOEXEC | extra_flags, 0666);
  file.record_size = record_size;
  file.position = 0;
  if (file.fd < 0) [[unlikely]]
    SetFailureFromErrno();
}

// Reads from the position until the record is whole or the file ends, and
// moves the position past what it got. -1 after a failed read, which is left
// pending with the position unchanged.
long ReadAtPosition(RecordFile& file, void* buffer) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  while (got < file.record_size) {
    const ssize_t n = SysPread(file.fd, bytes + got, file.record_size - got,
                               static_cast<off_t>(file.position + got));
    if (n < 0) {
      SetFailure(FailureFromErrno(errno));
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.position += got;
  return static_cast<long>(got);
}

// Undoes an append of `count` bytes of which the write stored only `stored`.
[[gnu::cold, gnu::noinline]] void UndoPartialAppend(RecordFile& file, std::size_t stored) {
  SetFailure(kFailureShortWrite);
  if (stored == 0) return;
  // A partial record would make every later record of the file unreadable:
  // cut it off, but only while it is still the last thing in the file.
  const off_t end_of_part = SysLseek(file.fd, 0, SEEK_CUR);
  struct stat status {};
  if (end_of_part < 0 || SysFstat(file.fd, &status) != 0) return;
  if (status.st_size == end_of_part)
    SysFtruncate(file.fd, end_of_part - static_cast<off_t>(stored));
}

}  // namespace

namespace record_file_internal {

bool ReadUnlessAtEndFromTheFile(RecordFile& file, void* buffer) {
  if (!Usable(file)) return false;
  if (ReadAheadRecords(file.record_size) == 0) {
    // Too large to read ahead: the read that finds no byte at all is the end.
    const long got = ReadAtPosition(file, buffer);
    if (got == 0) return false;
    if (got > 0 && static_cast<std::size_t>(got) < file.record_size) SetFailure(kFailureShortRead);
    return true;
  }
  ReadAhead& ahead = file.ahead;
  // What is held past the whole records is the end of the file: the end
  // itself or the partial record it ends in. Anything else is fetched.
  const bool held_to_the_end = ahead.held && ahead.reaches_end && file.position >= ahead.start &&
                               file.position - ahead.start <= ahead.length;
  if (!held_to_the_end && !FetchAhead(file)) return true;
  const auto at = static_cast<std::size_t>(file.position - ahead.start);
  const std::size_t left = ahead.length - at;
  if (left == 0) {
    // The end, as the last fetch found it; taken once, so the next walk
    // fetches anew.
    ahead.held = false;
    return false;
  }
  const std::size_t got = left < file.record_size ? left : file.record_size;
  std::memcpy(buffer, ahead.bytes + at, got);
  file.position += got;
  if (got < file.record_size) SetFailure(kFailureShortRead);
  return true;
}

}  // namespace record_file_internal

void AssignRecordFile(RecordFile& file, const ShortString& name) {
  DropReadAhead(file);
  file.name_length = 0;
  RenameRecordFileEnd(file, 0, name.view());
}

void OpenRecordFile(RecordFile& file, std::uint32_t record_size) {
  OpenWith(file, record_size, 0);
  // A directory opens read-only on Linux; as a record file it is no file at
  // all. Opened for writing, it has failed already (EISDIR).
  if (file.fd >= 0 && AccessFlags(RecordFileOpenMode) == O_RDONLY) {
    struct stat status {};
    if (SysFstat(file.fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      SysClose(file.fd);
      file.fd = -1;
      SetFailure(FailureFromErrno(EISDIR));
    }
  }
}

void CreateRecordFile(RecordFile& file, std::uint32_t record_size) {
  OpenWith(file, record_size, O_CREAT);
}

void CloseRecordFile(RecordFile& file) {
  if (!Usable(file)) return;
  DropReadAhead(file);
  const int result = SysClose(file.fd);
  file.fd = -1;
  if (result != 0 && errno != EINTR) [[unlikely]]
    SetFailureFromErrno();
}

void AppendBytes(RecordFile& file, const void* bytes, std::size_t count) {
  if (!Usable(file)) return;
  DropReadAhead(file);
  const ssize_t written = SysWrite(file.fd, bytes, count);
  if (static_cast<std::size_t>(written) == count) [[likely]]
    return;
  if (written < 0) {
    SetFailureFromErrno();
    return;
  }
  UndoPartialAppend(file, static_cast<std::size_t>(written));
}

void ReadRecord(RecordFile& file, void* buffer) {
  if (!Usable(file)) return;
  DropReadAhead(file);
  const long got = ReadAtPosition(file, buffer);
  if (got >= 0 && static_cast<std::size_t>(got) < file.record_size) SetFailure(kFailureShortRead);
}

bool ReadRecordUnlessAtEnd(RecordFile& file, void* buffer) {
  return ReadRecordStartUnlessAtEnd(file, buffer, file.record_size);
}

std::uint64_t RecordFileSize(RecordFile& file) {
  if (!Usable(file)) return 0;
  struct stat status {};
  if (SysFstat(file.fd, &status) != 0) {
    SetFailure(FailureFromErrno(errno));
    return 0;
  }
  return static_cast<std::uint64_t>(status.st_size) / file.record_size;
}

std::uint64_t RecordFilePosition(const RecordFile& file) {
  return file.position / file.record_size;
}

bool AtEndOfRecordFile(RecordFile& file) {
  if (!Usable(file)) return true;
  struct stat status {};
  if (SysFstat(file.fd, &status) != 0) {
    SetFailure(FailureFromErrno(errno));
    return true;
  }
  return file.position >= static_cast<std::uint64_t>(status.st_size);
}

}  // namespace mirvak
