#include "runtime/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/short_string.h"

namespace mirvak {

namespace {

// The failure of a call on `file` that left errno; `doing` says what it was
// for ("reading").
void FailCall(const RecordFile& file, std::string_view doing) {
  const int error = errno;
  SetSystemFailure(error, std::string(doing) + " " + ShownName(file));
}

// Opens the host file of the file's name; `create` makes it when missing.
void OpenWith(RecordFile& file, HostTree& tree, bool create) {
  if (file.name.size() > kShortStringCapacity) {
    SetSystemFailure(ENAMETOOLONG, ShownName(file));
    return;
  }
  const int access = file.access == FileAccess::kRead     ? O_RDONLY
                     : file.access == FileAccess::kAppend ? O_WRONLY | O_APPEND
                                                          : O_RDWR;
  const int flags = access | (create ? O_CREAT : 0);
  HostFile opened = OpenHostFile(tree, file.name, flags, file.use, file.create_mode);
  file.host_path = std::move(opened.host_path);
  if (opened.fd < 0) {
    SetFailure(FailureFromErrno(opened.error), ShownName(file) + ": " + opened.why);
    return;
  }
  file.fd = opened.fd;
  file.status = opened.status;
  file.folder = std::move(opened.folder);
  file.entry = std::move(opened.entry);
}

// Reads from byte `offset` until `count` bytes are in, `enough` of them are,
// or a read finds nothing (the end): a short count alone is no end. The
// bytes got, or -1 after a failed read, which is left pending.
long ReadFrom(RecordFile& file, char* bytes, std::size_t count, std::uint64_t offset,
              std::size_t enough) {
  std::size_t got = 0;
  do {
    const ssize_t n = SysPread(file.fd, bytes + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      FailCall(file, "reading");
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  } while (got < count && got < enough);
  return static_cast<long>(got);
}

// Undoes an append of which the write stored only `stored` of `count` bytes;
// false when they stay in the file.
bool UndoPartialAppend(RecordFile& file, std::size_t stored) {
  if (stored == 0) return true;
  // A partial record would make every later record of the file unreadable:
  // cut it off, but only while it is still the last thing in the file.
  const off_t end_of_part = SysLseek(file.fd, 0, SEEK_CUR);
  struct stat status {};
  if (end_of_part < 0 || SysFstat(file.fd, &status) != 0) return false;
  if (status.st_size != end_of_part) return false;
  return SysFtruncate(file.fd, end_of_part - static_cast<off_t>(stored)) == 0;
}

void FailPartialAppend(RecordFile& file, std::size_t stored, std::size_t count) {
  const bool undone = UndoPartialAppend(file, stored);
  std::string what = "writing to " + ShownName(file) + ": the write stored only " +
                     std::to_string(stored) + " of the record's " + std::to_string(count) +
                     " bytes";
  if (stored > 0) what += undone ? ", taken back" : ", which stay in the file";
  SetFailure(kFailureShortWrite, std::move(what));
}

}  // namespace

std::string ShownName(const RecordFile& file) {
  if (!file.bbs_name) {
    return Printable(file.host_path.empty() ? file.name : file.host_path);
  }
  // A name that names no host file is shown by itself.
  std::string shown = Printable(file.name);
  if (file.host_path.empty()) return shown;
  const std::string& host = file.host_path;
  if (host != file.name) shown.append(" (").append(Printable(host)).append(")");
  return shown;
}

void OpenRecordFile(RecordFile& file, HostTree& tree) {
  OpenWith(file, tree, false);
}

void CreateRecordFile(RecordFile& file, HostTree& tree) {
  OpenWith(file, tree, true);
}

void CloseRecordFile(RecordFile& file) {
  const int result = SysClose(file.fd);
  file.fd = -1;
  if (result != 0 && errno != EINTR) FailCall(file, "closing");
}

std::string ReadFileStart(RecordFile& file, std::size_t bound) {
  std::string text(bound, '\0');
  const std::size_t seen = static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(file.status.st_size), bound));
  const long got = ReadFrom(file, text.data(), bound, 0, seen);
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

void AppendBytes(RecordFile& file, const void* bytes, std::size_t count) {
  const ssize_t written = SysWrite(file.fd, bytes, count);
  if (written < 0) {
    FailCall(file, "writing to");
    return;
  }
  if (static_cast<std::size_t>(written) != count)
    FailPartialAppend(file, static_cast<std::size_t>(written), count);
}

bool RemoveIfStillEmpty(RecordFile& file) {
  if (!file.folder) return false;
  struct stat now {};
  struct stat named {};
  if (SysFstat(file.fd, &now) != 0 || now.st_size != 0) return false;
  if (SysFstatat(file.folder->fd, file.entry.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != now.st_dev || named.st_ino != now.st_ino) {
    return false;
  }
  return SysUnlinkat(file.folder->fd, file.entry.c_str(), 0) == 0;
}

bool ReadRecord(RecordFile& file, std::uint64_t index, void* buffer) {
  const long got = ReadFrom(file, static_cast<char*>(buffer), file.record_size,
                            index * file.record_size, file.record_size);
  if (got == 0) return false;
  if (got > 0 && static_cast<std::size_t>(got) < file.record_size) FailShortRead(file);
  return true;
}

void FailShortRead(const RecordFile& file) {
  SetFailure(kFailureShortRead, "reading " + ShownName(file) + ": a partial record at its end");
}

std::uint64_t FileSize(RecordFile& file) {
  struct stat status {};
  if (SysFstat(file.fd, &status) != 0) {
    FailCall(file, "looking at");
    return 0;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace mirvak
