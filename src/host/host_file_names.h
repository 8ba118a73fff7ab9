// Finds the host file a BBS name means and opens it, by the rules of the
// README, "How the BBS's names are found" (ParseDosName in dos_name.h takes a
// name apart by them). Beyond those:
// - `G:NAME`, with no separator after the colon, starts at the drive's current
//   folder: the current directory when it lies inside the drive's host folder
//   (always so for an unmapped drive), else the drive's host folder. An
//   unmapped drive's root is not known: there `G:..\NAME` stops at the
//   current directory, and `G:\NAME` (no folders to find) is found in it.
// - A folder found in no case keeps its spelling, and so does the rest of the
//   path, so the open below it fails as for any missing folder.
// - No look is reported itself. One that finds nothing (ENOENT, ENOTDIR) goes
//   on to the folder's other cases; any other failure (EACCES, EIO, a link not
//   followed) ends the search there, and the open below fails with it.
//
// Every name is walked by handle: each folder is opened relative to the one
// before it, its owner read from the open folder, and the file opened in its
// folder, so that no one who owns a folder on the way can redirect a name
// between a look and its use, and the identity rule (run_identity.h) judges
// what was opened. The folders found, their listings and the drives' folders
// are kept, with their handles, for the run: it sees the tree as it stood
// when each part was first looked at, and opens the message files in the
// very folder the roster was.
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
  // is ENOENT or ENOTDIR when one is there in no case, any other errno when a
  // look failed and the search ended there.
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
  // paths in messages and for a drive-relative name's start; empty when
  // getcwd gives no absolute path.
  std::optional<std::string> current_directory;
};

// The host folder of `bbs_name`'s folders (everything before its last part);
// nothing when the name names nothing (its drive has no host folder, or it
// holds a NUL): no call may be made under it.
std::optional<FoundFolders> HostFolderOf(HostTree& tree, std::string_view bbs_name);

// The host path of `bbs_name`: its folder's path and the entry's name;
// nothing when it names nothing. Costs no call once its folder is listed.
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
  std::string why;        // of a failed open: why, for messages
};

// Opens the host file `bbs_name` means with `flags` (`create_mode` for a file
// O_CREAT makes), by handle in its folder, never blocking and never as a
// controlling terminal. Only a regular file is taken (else EACCES, after one
// status call). As root the identity rule may make the run the file's owner
// or refuse the file; a failed switch ends the run with the failure report.
HostFile OpenHostFile(HostTree& tree, std::string_view bbs_name, int flags, FileUse use,
                      mode_t create_mode = 0666);

// `host_path` from `/`, a relative one taken from the current directory (as
// it stands when that is not known): for messages, whose reader may not know
// where the program ran.
std::string AbsoluteHostPath(HostTree& tree, std::string_view host_path);

}  // namespace mirvak
