// Record files: the one file type for the BBS's files and the program's own,
// taken as a sequence of fixed-size records.
//
// Record k starts at byte k times the record size. A read that finds fewer
// bytes than a whole record is failure 100. Nothing is kept between reads, so
// a walk over the records sees the file as it stands while it reads.
//
// A record file is made with its name, the BBS's name for it, and what it is
// for (RecordFile{.name = "RENEGADE.DAT", .record_size = 9471}); every open
// finds the host file that name means in the run's host tree (HostPathOf in
// host_file_names.h), so that nothing is ever made under a name that still
// holds a drive letter or a backslash. A name whose drive has no host folder,
// or that holds a NUL, fails to open as a missing file does (failure 2), with
// no call made. A name longer than 255 characters is never opened (the
// system's name too long, -206): cut to fit, it would be another file's name,
// as DataPath + "MESSAGE.1" cut is DataPath + "MULTNODE.DAT" cut.
//
// Every open is non-blocking, never makes the file a controlling terminal,
// takes only a regular file and applies the run's identity rule
// (OpenHostFile): the BBS's files are its user's to choose, links, FIFOs and
// devices too.
//
// Every operation stores its failure as the pending failure (failure.h) and
// runs whether or not a failure is already pending; callers check afterwards.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host_file_names.h"

namespace mirvak {

// How a record file is opened.
enum class FileAccess : std::uint8_t {
  kRead,  // read only: mirvak.cfg
  // As the BBS's own processes open RENEGADE.DAT and the roster (their
  // deny-none sharing is what every POSIX open gives).
  kReadWrite,
  // Write-only for appending: every write lands at the true end of the file,
  // even when another process appended since this one last looked, and a
  // FIFO with no reader is refused (21) rather than swallowing the record.
  kAppend,
};

// Made with its name: the one field without a default, so that the warning
// for a missing initializer names a file made without it.
struct RecordFile {
  std::string name;                            // as formed ("C:\RG\DATA\MULTNODE.DAT"), never cut
  std::uint32_t record_size = 1;               // in bytes
  FileAccess access = FileAccess::kReadWrite;  // how it is opened
  // What the file's contents are to the run (host_file_names.h): RENEGADE.DAT
  // and mirvak.cfg decide where the run writes.
  FileUse use = FileUse::kData;
  // The permission bits a file CreateRecordFile makes gets, less the umask.
  mode_t create_mode = 0666;
  // Whether the BBS knows the file by `name`, which a failure's text then
  // shows before the host path; mirvak.cfg, the program's own, is shown by
  // its host path alone.
  bool bbs_name = true;

  int fd = -1;  // -1 until opened, and once closed
  // The status of the file the open opened, when it opened it.
  struct stat status {};
  Folder folder{};          // the folder the open opened it in
  std::string entry{};      // and its name there
  std::string host_path{};  // what the open looked the name up as; empty when nothing
};

// The file for a failure's text: its name, then the host path it was looked
// up as when that is another ("C:\RG\DATA\MESSAGE.1 (/srv/rg/DATA/MESSAGE.1)");
// the host path from `/` alone for a file the BBS does not know.
std::string ShownName(const RecordFile& file);

// Opens the existing file as `access` says. Only a regular file
// is a record file: a folder, a FIFO or a device fails with access denied
// (5), after one status call. Each RecordFile is opened once.
void OpenRecordFile(RecordFile& file, HostTree& tree);
// Opens the file, creating it (with `create_mode`) when it does not exist.
// An existing file is never truncated: what another process put there stays.
void CreateRecordFile(RecordFile& file, HostTree& tree);
void CloseRecordFile(RecordFile& file);

// The file's first `bound` bytes, or all of it when it is shorter; empty
// after a failed read, which is left pending. Asked in one read, which the
// size the open saw normally ends; a short count before that size is no
// end of a regular file, so the reads go on until one finds nothing.
std::string ReadFileStart(RecordFile& file, std::size_t bound);

// Appends `count` bytes to a file opened for appending, in one write. A write
// that stores only part of them is undone (the file is cut back to where the
// bytes began, unless something was appended after them) and is failure 101.
void AppendBytes(RecordFile& file, const void* bytes, std::size_t count);

// Removes the open file when it is empty and still the entry it was opened
// as; true when it did. Between that look and the removal, only someone
// who may write the folder can put another file there, and that file is
// theirs to lose. A failure here is no failure: the file stays as it is.
bool RemoveIfStillEmpty(RecordFile& file);

// Reads record `index` into `buffer` (record_size bytes). False, with nothing
// read and no failure, when the file ends before the record; true otherwise,
// with failure 100 for a record the file ends inside. A failed read is not
// known to be the end: true, with its failure pending.
bool ReadRecord(RecordFile& file, std::uint64_t index, void* buffer);
// The file's size in bytes as it is now.
std::uint64_t FileSize(RecordFile& file);
// Leaves failure 100 pending for `file`, as a partial record at its end.
void FailShortRead(const RecordFile& file);

}  // namespace mirvak
