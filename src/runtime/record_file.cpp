#include "runtime/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "runtime/failure.h"
#include "runtime/host_file_names.h"
#include "runtime/system_calls.h"

namespace mirvak {

namespace {

void SetFailureFromErrno() {
  SetFailure(FailureFromErrno(errno));
}

bool Usable(const RecordFile& file) {
  return FileUsable(file.named, file.fd);
}

void OpenWith(RecordFile& file, std::uint32_t record_size, HostTree& tree, int extra_flags) {
  if (!file.named) {
    SetFailure(kFailureFileNotNamed);
    return;
  }
  if (file.fd >= 0) SysClose(file.fd);
  file.fd = -1;
  file.record_size = record_size;
  file.position = 0;
  if (file.name.size() > kShortStringCapacity) {
    SetFailure(FailureFromErrno(ENAMETOOLONG));
    return;
  }
  const std::optional<std::string> path = HostPathOf(tree, file.name);
  if (!path) {
    SetFailure(FailureFromErrno(ENOENT));
    return;
  }
  int flags = (file.append ? O_WRONLY | O_APPEND : O_RDWR) | extra_flags;
  if (file.no_follow) flags |= O_NOFOLLOW;
  file.fd = SysOpen(path->c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  if (file.fd < 0) SetFailureFromErrno();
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
      SetFailureFromErrno();
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.position += got;
  return static_cast<long>(got);
}

// Undoes an append of which the write stored only `stored` bytes.
void UndoPartialAppend(RecordFile& file, std::size_t stored) {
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

void AssignRecordFile(RecordFile& file, std::string_view name) {
  file.name = name;
  file.named = true;
}

void OpenRecordFile(RecordFile& file, std::uint32_t record_size, HostTree& tree) {
  OpenWith(file, record_size, tree, 0);
  if (file.fd < 0) return;
  // A FIFO or a device would block a read or never end; a folder is no file.
  struct stat status {};
  if (SysFstat(file.fd, &status) != 0) {
    SetFailureFromErrno();
  } else if (!S_ISREG(status.st_mode)) {
    SetFailure(FailureFromErrno(EACCES));
  } else {
    file.owner = status.st_uid;
    file.owner_group = status.st_gid;
    return;
  }
  SysClose(file.fd);
  file.fd = -1;
}

void CreateRecordFile(RecordFile& file, std::uint32_t record_size, HostTree& tree) {
  OpenWith(file, record_size, tree, O_CREAT);
}

void CloseRecordFile(RecordFile& file) {
  if (!Usable(file)) return;
  const int result = SysClose(file.fd);
  file.fd = -1;
  if (result != 0 && errno != EINTR) SetFailureFromErrno();
}

void AppendBytes(RecordFile& file, const void* bytes, std::size_t count) {
  if (!Usable(file)) return;
  const ssize_t written = SysWrite(file.fd, bytes, count);
  if (written < 0) {
    SetFailureFromErrno();
    return;
  }
  if (static_cast<std::size_t>(written) != count)
    UndoPartialAppend(file, static_cast<std::size_t>(written));
}

void SeekRecord(RecordFile& file, std::uint64_t record) {
  if (!Usable(file)) return;
  file.position = record * file.record_size;
}

void ReadRecord(RecordFile& file, void* buffer) {
  if (!Usable(file)) return;
  const long got = ReadAtPosition(file, buffer);
  if (got >= 0 && static_cast<std::size_t>(got) < file.record_size) SetFailure(kFailureShortRead);
}

bool ReadRecordUnlessAtEnd(RecordFile& file, void* buffer) {
  if (!Usable(file)) return false;
  const long got = ReadAtPosition(file, buffer);
  if (got == 0) return false;
  if (got > 0 && static_cast<std::size_t>(got) < file.record_size) SetFailure(kFailureShortRead);
  return true;
}

bool EndsInPartialRecord(RecordFile& file) {
  if (!Usable(file)) return false;
  struct stat status {};
  if (SysFstat(file.fd, &status) != 0) {
    SetFailureFromErrno();
    return false;
  }
  return static_cast<std::uint64_t>(status.st_size) % file.record_size != 0;
}

std::uint64_t RecordFileSize(RecordFile& file) {
  if (!Usable(file)) return 0;
  struct stat status {};
  if (SysFstat(file.fd, &status) != 0) {
    SetFailureFromErrno();
    return 0;
  }
  return static_cast<std::uint64_t>(status.st_size) / file.record_size;
}

}  // namespace mirvak
