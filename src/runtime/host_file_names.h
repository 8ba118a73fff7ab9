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
// Each folder is listed at most once per run (the current directory too,
// however a name reaches it), and the folders found and drives inferred are
// kept: the run sees the tree as it stood when each part was first looked at.
//
// No look is reported itself. One that fails with ENOENT or ENOTDIR finds
// nothing there; any other failure (EACCES, EIO, ...) ends the search with
// the rest of the name as spelled, so that the open that follows reports its
// own error (access denied, not "not found").
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dos_name.h"

namespace mirvak {

// The host folder of each drive letter A to Z (index 0 is A), as mapping
// lines give them; nothing for a drive that has no mapping.
using DriveFolders = std::array<std::optional<std::string>, kDriveCount>;

// The host folder a name's file lies in, found once for every name with the
// same folders.
struct HostFolder {
  // False when the name names nothing (its drive has no host folder, or it
  // holds a NUL): no call may be made under it (the open fails as with ENOENT).
  bool exists = false;
  // The folder's host path ending in `/`, or empty for the current directory.
  std::string path;
};

// A folder looked for once a run: not yet, none, or the one at `path`.
struct FolderLookup {
  enum class State : std::uint8_t { kNotLooked, kNone, kFound };
  State state = State::kNotLooked;
  std::string path;  // ending in `/`
};

struct FolderListing {
  int error = 0;                   // 0 when listed, else the listing's errno
  std::vector<std::string> names;  // in byte order
};

enum class FolderSearch : std::uint8_t {
  kFound,    // every folder, in its exact spelling or in another case
  kMissing,  // one is there in no case
  kUnknown,  // a look failed other than with ENOENT or ENOTDIR
};

// A name's folders under where they start: from the first one not found on,
// the rest keeps its spelling.
struct FoundFolders {
  FolderSearch search = FolderSearch::kFound;
  std::string path;  // as HostFolder's
};

struct FolderKey {
  std::string start;                 // a host folder path, as HostFolder's
  std::vector<std::string> folders;  // as the name spells them
  auto operator<=>(const FolderKey&) const = default;
};

// The run's view of the host tree, and the drives it is seen through.
struct HostTree {
  DriveFolders mappings;                          // mirvak.cfg's mapping lines
  std::map<std::string, FolderListing> listings;  // by folder path, "" the current directory
  std::map<FolderKey, FoundFolders> folders;      // each name's folders, once found
  std::array<FolderLookup, kDriveCount> inferred_drives;  // unmapped drives, once worked out
  FolderLookup current_directory;                         // read on first use
};

// The host folder of `bbs_name`'s folders (everything before its last part),
// with the tree's mappings.
HostFolder HostFolderOf(HostTree& tree, std::string_view bbs_name);

// The host path of `last_part` in `folder` (which must exist), found by the
// rules above. Costs no call once the folder has been listed.
std::string HostPathIn(HostTree& tree, const HostFolder& folder, std::string_view last_part);

// Both steps: the host path of `bbs_name`, or nothing when it names nothing.
std::optional<std::string> HostPathOf(HostTree& tree, std::string_view bbs_name);

// Forgets every listing, folder found and drive inferred, as at the start of
// a run; the mappings stay.
void ForgetLookups(HostTree& tree);

// `host_path` from `/`: a relative one is taken from the current directory
// (as it is asked now); as it stands when that cannot be told. For texts
// that name a file to people, who may not know where the program ran.
std::string AbsoluteHostPath(std::string_view host_path);

// DosName's last part: empty after a last separator or a drive's folder step.
std::string_view LastPartOf(std::string_view bbs_name);

}  // namespace mirvak
