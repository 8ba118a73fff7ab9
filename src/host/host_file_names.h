// From a BBS file name, as the program forms it (`RENEGADE.DAT`,
// DataPath + "MULTNODE.DAT", DataPath + "MESSAGE.<n>"), to the host path
// of the file it means. The BBS is a DOS / OS/2 program that usually runs
// under a DOS emulator, so its names carry the rules of that platform
// (ParseDosName in dos_name.h takes a name apart by them):
//
// - `\` and `/` both separate folders; repeated separators count as one.
// - A name that begins with a letter and `:` names a drive. The drive's host
//   folder is its mapping, or else it is inferred once per run from the
//   current directory: the nearest folder, from the current directory upward
//   to `/`, under which the name's folders are found. A name with no folders
//   (`G:\MULTNODE.DAT`) therefore gives the current directory itself. A drive
//   neither mapped nor inferable has no host folder, and the name names
//   nothing.
// - A name with a drive but no separator after the colon (`G:NAME`) is taken
//   from the drive's current folder: the current directory when it lies
//   inside the drive's host folder (always so for an unmapped drive), the
//   drive's host folder otherwise.
// - Each folder of the name and its last part: the exact spelling when it
//   exists; otherwise the entry of that folder whose name is the same
//   ignoring ASCII case, the first in byte order when several are. A folder
//   found by neither keeps its spelling, and so does the rest of the path
//   below it, so an open there fails as for any missing folder. A last part
//   found by neither keeps its spelling: the name a created file gets.
// - Within a drive, `.` is the folder itself and `..` at the drive's root
//   stays at the root, as on DOS, so that no name leaves its drive's folder
//   (for an unmapped drive's `G:..\NAME`, whose root is not known, `..` stops
//   at the current directory).
// - Names without a drive are host names as they stand: absolute from `/`,
//   relative from the current directory, `..` the host's.
// - A name holding a NUL byte names nothing: a host path would end there,
//   and what is left of it is another file's name.
//
// Every name is walked by handle: each folder is opened relative to the one
// before it (from `/`, the current directory, or a drive's folder, itself
// reached by handle), the owner of each is read from the folder held open,
// and the file is opened relative to its folder. So no one who owns a
// folder on the way can redirect a name between a look and its use, and
// every decision of the run's identity rule (run_identity.h) is taken on
// what was opened. A worked-out drive's folder is found the same way, by
// going up from the current directory by handle.
//
// Each folder is listed at most once per run, however a name reaches it
// (by device and inode), and the folders found and drives worked out are
// kept, with their handles: the run sees the tree as it stood when each part
// was first looked at, and the message files are opened in the very folder
// the roster was.
//
// No look is reported itself. One that finds nothing (ENOENT, ENOTDIR) goes
// on to the folder's other cases; any other failure (EACCES, EIO, a link not
// followed) ends the search with the rest of the name as spelled, and the
// open below it fails with that failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/dos_name.h"
#include "host/run_identity.h"

namespace mirvak {

// The host folder of each drive letter A to Z (index 0 is A), as mapping
// lines give them; nothing for a drive that has no mapping.
using DriveFolders = std::array<std::optional<std::string>, kDriveCount>;

// A folder held open (O_PATH): its descriptor, and its status when opened.
// Closed when the last holder lets it go.
struct FolderHandle {
  int fd = -1;
  struct stat status {};
  FolderHandle() = default;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();
};
using Folder = std::shared_ptr<const FolderHandle>;

// A name's folders under where they start, found once for every name with
// the same folders.
struct FoundFolders {
  // The last one, held open; null when one was not found, and then `error`
  // tells: ENOENT or ENOTDIR when one is there in no case, any other errno
  // when a look failed and the search ended there.
  Folder folder;
  int error = 0;              // what an open below a folder not found fails with
  const char* why = nullptr;  // of a folder not found, when the system's text is not it
  // The host path as reached, ending in `/`, or empty for the current
  // directory; from the first folder not found on, as the name spells it.
  std::string path;
};

struct FolderListing {
  int error = 0;                   // 0 when listed, else the listing's errno
  std::vector<std::string> names;  // in byte order
};

struct FolderKey {
  std::string start;                 // where the folders start, as FoundFolders::path
  std::vector<std::string> folders;  // as the name spells them
  auto operator<=>(const FolderKey&) const = default;
};

// The run's view of the host tree, the drives it is seen through, and who
// the run acts as while it walks it.
struct HostTree {
  DriveFolders mappings;  // mirvak.cfg's mapping lines
  RunIdentity identity = StartingIdentity();
  std::optional<FoundFolders> root_folder;  // `/`, opened on first use
  std::optional<FoundFolders> main_folder;  // the current directory, opened on first use
  // Each drive's folder, found once a run: its mapping walked, or else
  // worked out (not found, ENOENT, when it is nowhere).
  std::array<std::optional<FoundFolders>, kDriveCount> drives;
  std::map<FolderKey, FoundFolders> folders;                  // each name's folders, once found
  std::map<std::pair<dev_t, ino_t>, FolderListing> listings;  // by the folder's device and inode
  // The current directory's path, ending in `/`, asked on first use for the
  // names shown to people and for a drive-relative name's start; empty when
  // it cannot be told.
  std::optional<std::string> current_directory;
};

// The host folder of `bbs_name`'s folders (everything before its last part);
// nothing when the name names nothing (its drive has no host folder, or it
// holds a NUL): no call may be made under it.
std::optional<FoundFolders> HostFolderOf(HostTree& tree, std::string_view bbs_name);

// The host path of `bbs_name`, found by the rules above: its folder's path
// and the entry's name; nothing when it names nothing. Costs no call once
// its folder has been listed.
std::optional<std::string> HostPathOf(HostTree& tree, std::string_view bbs_name);

// A file of the BBS opened by OpenHostFile.
struct HostFile {
  int fd = -1;  // -1 when the open failed
  // The host path the name was looked up as, from `/` (AbsoluteHostPath);
  // empty when it names nothing.
  std::string host_path;
  struct stat status {};  // of the open file
  Folder folder;          // of the open file: the folder it was opened in
  std::string entry;      // and its name there
  int error = 0;          // of a failed open: its errno
  std::string why;        // of a failed open: why, for people
};

// Opens the host file `bbs_name` means, with `flags` (access and creation;
// `create_mode` for a file O_CREAT makes), by handle in its folder. The open
// never blocks and never makes the file a controlling terminal; only a
// regular file is taken (anything else fails with EACCES after one status
// call), and as root the identity rule is applied to it: the run may
// become the file's owner before it returns, or refuse the file. A failed
// switch of identity ends the run with the failure report.
HostFile OpenHostFile(HostTree& tree, std::string_view bbs_name, int flags, FileUse use,
                      mode_t create_mode = 0666);

// `host_path` from `/`: a relative one is taken from the tree's current
// directory; as it stands when that cannot be told. For texts that name a
// file to people, who may not know where the program ran.
std::string AbsoluteHostPath(HostTree& tree, std::string_view host_path);

}  // namespace mirvak
