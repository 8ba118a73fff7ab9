// Record files: the one file type for the BBS's files and the program's own,
// taken as fixed-size records. Record k starts at byte k times the record
// size; a read that finds part of a record is failure 100. Nothing is kept
// between reads, so a walk over the records sees the file as it stands.
//
// A record file is made with the BBS's name for it and what it is for
// (RecordFile{.name = "RENEGADE.DAT", .record_size = 9471}); every open finds
// the host file that name means with OpenHostFile (host_file_names.h), so
// nothing is ever made under a name that still holds a drive letter or a
// backslash. A name that names nothing fails as a missing file (2), with
// nothing opened under it; one over 255 characters is never opened (-206;
// README, "How the BBS's names are found").
//
// Every operation stores its failure as the pending one (failure.h) and runs
// whether or not a failure is already pending; callers check afterwards.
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
  FileUse use = FileUse::kData;                // what its contents are to the run (run_identity.h)
  // The permission bits a file CreateRecordFile makes gets, less the umask.
  mode_t create_mode = 0666;
  // Whether the BBS knows the file by `name`, which a failure's text then
  // shows before the host path; mirvak.cfg, the program's own, is shown by
  // its host path alone.
  bool bbs_name = true;

  int fd = -1;              // -1 until opened, and once closed
  struct stat status {};    // of the file opened, when it was opened
  Folder folder{};          // the folder the open opened it in
  std::string entry{};      // and its name there
  std::string host_path{};  // what the open looked the name up as; empty when nothing
};

// The file for a failure's text: its name, then the host path it was looked
// up as when that is another ("C:\RG\DATA\MESSAGE.1 (/srv/rg/DATA/MESSAGE.1)");
// the host path from `/` alone for a file the BBS does not know.
std::string ShownName(const RecordFile& file);

// Opens the existing file as `access` says, by the identity rule. Only a
// regular file is taken: anything else fails with access denied (5), after
// one status call. Each RecordFile is opened once.
void OpenRecordFile(RecordFile& file, HostTree& tree);
// The same, creating the file (with `create_mode`) when it does not exist; an
// existing one is never truncated: what another process put there stays.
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
