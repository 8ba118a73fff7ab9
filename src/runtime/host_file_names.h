// From a BBS file name, as the program forms it (`RENEGADE.DAT`,
// DataPath + "MULTNODE.DAT", DataPath + "MESSAGE.<n>"), to the host path
// of the file it means. The BBS is a DOS / OS/2 program that usually runs
// under a DOS emulator, so its names carry the rules of that platform:
//
// - `\` and `/` both separate folders; repeated separators count as one.
// - A name that begins with a letter and `:` names a drive. The drive's host
//   folder is its mapping (the caller's DriveFolders), or else it is
//   inferred once per run from the current directory: the nearest folder,
//   from the current directory upward to `/`, under which the name's folders
//   (its parts before the last separator) are found. A name with no folders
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
// Each folder's listing is read at most once per run and kept (the current
// directory's too, whether a name reaches it as itself or by its absolute
// path), as are the folders found and the drives inferred: the run's view of the tree is the
// tree as it stood when each part was first looked at. A folder that cannot
// be listed holds only the names that exist in their exact spelling.
//
// The calls go through the system-call table: stat for an exact name, an
// open of the folder and getdents64 for a listing, getcwd for the current
// directory. A failed call means "not found" and is never reported itself;
// the caller's open then fails as it would for a missing name.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

// The host folder of each drive letter A to Z (index 0 is A), as mapping
// lines give them; nothing for a drive that has no mapping.
using DriveFolders = std::array<std::optional<std::string>, 26>;

// The run's drive mappings, as mirvak.cfg's mapping lines give them
// (LoadToolConfig fills them). Every record file the program opens is found
// with them (record_file.h).
extern DriveFolders DriveMappings;

// The host folder a name's file lies in, found once for every name with the
// same folders.
struct HostFolder {
  // False when the name's drive has no host folder: the name names nothing,
  // and no call may be made under it (the open fails as with ENOENT).
  bool exists = false;
  // The folder's host path ending in `/`, or empty for the current directory.
  std::string path;
};

// The name's last part: what follows its last separator, or the drive's
// colon when no separator follows it, or the whole name.
std::string_view LastPartOf(std::string_view bbs_name);

// The host folder of `bbs_name`'s folders (everything before its last part).
HostFolder HostFolderOf(std::string_view bbs_name, const DriveFolders& mappings);

// The host path of `last_part` in `folder` (which must exist): the entry of
// that exact spelling when the folder's listing holds one, otherwise the
// first holding it in another case, otherwise `last_part` as it stands.
// Costs no call once the folder has been listed.
std::string HostPathIn(const HostFolder& folder, std::string_view last_part);

// Both steps: the host path of `bbs_name`, or nothing when its drive has no
// host folder.
std::optional<std::string> HostPathOf(std::string_view bbs_name, const DriveFolders& mappings);

// Forgets every listing, folder found and drive inferred, as at the start of
// a run (for tests, and for a run that must look at the tree anew).
void ForgetHostFileNames();

}  // namespace mirvak
