#include "host/host_file_names.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "host/system_calls.h"
#include "runtime/failure.h"

namespace mirvak {
namespace {

using DirectoryState = CurrentDirectoryText::State;

// More links than this in one name's walk are a loop, as the kernel counts
// them.
constexpr int kMaxLinks = 40;

constexpr char kLinkNotFollowed[] = "a link, not followed where others may write";

char FoldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

// As FoundFolders::path keeps it.
std::string AsFolder(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// Only these say that a name is not there; any other failure says nothing.
bool IsNotThere(int error) {
  return error == ENOENT || error == ENOTDIR;
}

FoundFolders Found(Folder folder, std::string path) {
  return {FolderSearch::kFound, std::move(folder), 0, nullptr, std::move(path)};
}

FoundFolders NotFound(int error, std::string path, const char* why = nullptr) {
  return {IsNotThere(error) ? FolderSearch::kMissing : FolderSearch::kUnknown, nullptr, error, why,
          std::move(path)};
}

// Why a file that is not a regular one is refused.
const char* NotRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

// Why a name names no host file.
std::string WhyNothingIsNamed(const DosName& parts) {
  if (parts.holds_nul) return "the name holds a NUL byte";
  const char letter = static_cast<char>('A' + parts.drive.value_or(0));
  return std::string("drive ") + letter + ": has no host folder; map it in mirvak.cfg (\"" +
         letter + ": /host/folder\")";
}

// A link's target split at its last `/`: the folders, and the last part.
std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string_view::npos) return {{}, target};
  return {target.substr(0, slash + 1), target.substr(slash + 1)};
}

// The tree's current directory, asked on first use.
const CurrentDirectoryText& CurrentDirectoryOf(HostTree& tree) {
  CurrentDirectoryText& current = tree.current_directory;
  if (current.state == DirectoryState::kNotAsked) {
    char buffer[PATH_MAX];
    const char* path = SysGetcwd(buffer, sizeof buffer);
    if (path != nullptr && path[0] == '/') {
      current = {DirectoryState::kKnown, AsFolder(path)};
    } else {
      current.state = DirectoryState::kUnknown;
    }
  }
  return current;
}

// One name's lookup in a tree.
class Lookup {
 public:
  explicit Lookup(HostTree& tree) : tree_(tree) {}

  HostFolder FolderOf(DosName parts) {
    if (parts.holds_nul) return {};
    if (parts.drive && !parts.from_root && HasDotFolder(parts.folders)) FromDriveRoot(parts);
    const std::optional<FoundFolders> start = StartOf(parts);
    if (!start) return {};
    return {true, KnownFolders(*start, parts.folders)};
  }

  // The entry of `folder` that `last_part` means: its exact spelling when
  // the folder holds it or cannot be listed, else the first entry the same
  // ignoring case, else the spelling.
  std::string NameIn(const FoundFolders& folder, std::string_view last_part) {
    if (last_part.empty() || folder.search != FolderSearch::kFound) return std::string(last_part);
    const FolderListing& listing = ListingOf(*folder.folder);
    const std::vector<std::string>& names = listing.names;
    if (listing.error == 0 && !std::binary_search(names.begin(), names.end(), last_part)) {
      for (const std::string& entry : names) {
        if (SameIgnoringCase(entry, last_part)) return entry;
      }
    }
    return std::string(last_part);
  }

  // Opens `name` (a host name) in `folder`, by the identity rule.
  HostFile OpenIn(const FoundFolders& folder, const std::string& name, int flags, FileUse use,
                  mode_t mode) {
    HostFile file;
    file.host_path = AbsoluteHostPath(tree_, folder.path + name);
    if (folder.search != FolderSearch::kFound) {
      file.error = folder.error;
      file.why = folder.why != nullptr ? folder.why : SystemErrorText(folder.error);
      return file;
    }
    const FolderHandle& at = *folder.folder;
    const bool root = tree_.identity.root;
    const char* const entry = name.empty() ? "." : name.c_str();
    // As root no link is followed by the kernel: the rule decides each one.
    const int open_flags = flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (root ? O_NOFOLLOW : 0);
    file.fd = SysOpenat(at.fd, entry, open_flags, mode);
    if (file.fd < 0) {
      const int error = errno;
      if (error == ELOOP && root) return FollowFileLink(folder, name, flags, use, mode);
      return Failed(std::move(file), error);
    }
    if (SysFstat(file.fd, &file.status) != 0) return Failed(std::move(file), errno);
    file.folder = folder.folder;
    file.entry = name;
    if (!S_ISREG(file.status.st_mode)) {
      return Failed(std::move(file), EACCES, NotRegularText(file.status.st_mode));
    }
    const Judgement judgement = Judge({.root = root,
                                       .names_user = use != FileUse::kMessage,
                                       .in_shared = IsShared(at.status),
                                       .decides_where = use == FileUse::kSettings,
                                       .status = file.status});
    if (judgement.verdict == Verdict::kRefuse) {
      return Failed(std::move(file), judgement.error, judgement.why);
    }
    if (judgement.verdict == Verdict::kBecomeOwner) {
      BecomeUser(tree_.identity, file.status.st_uid, file.status.st_gid, file.host_path);
    }
    return file;
  }

 private:
  // A failed open: the descriptor, if any, closed; the failure told by the
  // system's text, or by `why`.
  static HostFile Failed(HostFile file, int error, const char* why = nullptr) {
    if (file.fd >= 0) SysClose(file.fd);
    file.fd = -1;
    file.error = error;
    file.why = why != nullptr ? why : SystemErrorText(error);
    return file;
  }

  // Judges a folder just opened as `fd` with `status` in `parent` (null
  // for a start): whom the run becomes before it looks inside.
  FoundFolders Opened(int fd, const struct stat& status, const FolderHandle* parent,
                      std::string path) {
    auto folder = std::make_shared<FolderHandle>();
    folder->fd = fd;
    folder->status = status;
    if (!S_ISDIR(status.st_mode)) return NotFound(ENOTDIR, std::move(path));
    const Judgement judgement = Judge({.root = tree_.identity.root,
                                       .in_shared = parent != nullptr && IsShared(parent->status),
                                       .status = status});
    if (judgement.verdict == Verdict::kBecomeOwner) {
      BecomeUser(tree_.identity, status.st_uid, status.st_gid,
                 path.empty() ? "the main folder" : AbsoluteHostPath(tree_, path));
    }
    return Found(std::move(folder), std::move(path));
  }

  // The status of `fd`, just opened for `path`; false, with it closed and
  // `failed` set, when the status cannot be had.
  static bool StatusOf(int fd, struct stat& status, const std::string& path, FoundFolders& failed) {
    if (SysFstat(fd, &status) == 0) return true;
    const int error = errno;
    SysClose(fd);
    // A folder held open cannot vanish: a failed look at it is no "not there".
    failed = NotFound(IsNotThere(error) ? EIO : error, path);
    return false;
  }

  // A start of the walk, opened from the current directory: `/` or `.`.
  FoundFolders OpenStart(const char* where, std::string path) {
    const int fd = SysOpenat(AT_FDCWD, where, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return NotFound(IsNotThere(errno) ? EIO : errno, std::move(path));
    struct stat status {};
    FoundFolders failed;
    if (!StatusOf(fd, status, path, failed)) return failed;
    return Opened(fd, status, nullptr, std::move(path));
  }

  const FoundFolders& RootFolder() {
    if (!tree_.root_folder) tree_.root_folder = OpenStart("/", "/");
    return *tree_.root_folder;
  }

  const FoundFolders& MainFolder() {
    if (!tree_.main_folder) tree_.main_folder = OpenStart(".", "");
    return *tree_.main_folder;
  }

  // The folder `name` (a host name, `..` too) in `parent`, judged. As root a
  // link is followed only where root alone may change the folder it stands
  // in, and its target's way is walked like any other.
  FoundFolders OpenFolderIn(const FoundFolders& parent, std::string_view name) {
    std::string path = parent.path;
    path.append(name).push_back('/');
    if (parent.search != FolderSearch::kFound) {
      return {parent.search, nullptr, parent.error, parent.why, std::move(path)};
    }
    const FolderHandle& at = *parent.folder;
    const bool root = tree_.identity.root;
    const std::string entry(name);
    const int fd =
        SysOpenat(at.fd, entry.c_str(), O_PATH | O_CLOEXEC | (root ? O_NOFOLLOW : O_DIRECTORY), 0);
    if (fd < 0) return NotFound(errno, std::move(path));
    struct stat status {};
    FoundFolders failed;
    if (!StatusOf(fd, status, path, failed)) return failed;
    if (S_ISLNK(status.st_mode)) {  // only as root: O_NOFOLLOW
      SysClose(fd);
      if (!MayFollowLinkIn(at.status)) return NotFound(ELOOP, std::move(path), kLinkNotFollowed);
      if (++links_followed_ > kMaxLinks) return NotFound(ELOOP, std::move(path));
      std::string target;
      if (!ReadLink(at, entry, target)) return NotFound(errno, std::move(path));
      FoundFolders reached = WalkHostPath(parent, target);
      reached.path = std::move(path);  // named as the name reached it
      return reached;
    }
    return Opened(fd, status, &at, std::move(path));
  }

  // The link `name` in `folder`, read into `target`; false with errno set.
  static bool ReadLink(const FolderHandle& folder, const std::string& name, std::string& target) {
    char buffer[PATH_MAX];
    const ssize_t length = SysReadlinkat(folder.fd, name.c_str(), buffer, sizeof buffer);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) >= sizeof buffer) {
      errno = ENAMETOOLONG;
      return false;
    }
    target.assign(buffer, static_cast<std::size_t>(length));
    return true;
  }

  // The folders of a host path (a link's target, a mapping), exactly as
  // spelled, from `from` or, for an absolute one, from `/`.
  FoundFolders WalkHostPath(const FoundFolders& from, std::string_view host_path) {
    FoundFolders at = host_path.starts_with('/') ? RootFolder() : from;
    // Only `/` separates host names; a backslash is part of one.
    std::size_t begin = 0;
    while (begin < host_path.size()) {
      std::size_t end = host_path.find('/', begin);
      if (end == std::string_view::npos) end = host_path.size();
      const std::string_view part = host_path.substr(begin, end - begin);
      if (!part.empty() && part != ".") at = OpenFolderIn(at, part);
      begin = end + 1;
    }
    return at;
  }

  // A link as the last part of a file's name, for a run that is still root.
  HostFile FollowFileLink(const FoundFolders& folder, const std::string& name, int flags,
                          FileUse use, mode_t mode) {
    HostFile file;
    file.host_path = AbsoluteHostPath(tree_, folder.path + name);
    const FolderHandle& at = *folder.folder;
    std::string target;
    if (!MayFollowLinkIn(at.status)) return Failed(std::move(file), ELOOP, kLinkNotFollowed);
    // Not a link after all: O_NOFOLLOW's ELOOP was the kernel's own.
    if (++links_followed_ > kMaxLinks || !ReadLink(at, name, target)) {
      return Failed(std::move(file), ELOOP);
    }
    const auto [folders, last] = SplitTarget(target);
    const FoundFolders reached = WalkHostPath(folder, folders);
    HostFile opened = last.empty() ? Failed(std::move(file), EISDIR)
                                   : OpenIn(reached, std::string(last), flags, use, mode);
    opened.host_path = AbsoluteHostPath(tree_, folder.path + name);  // named as the BBS reached it
    return opened;
  }

  // The names in `folder`, listed on first use.
  const FolderListing& ListingOf(const FolderHandle& folder) {
    const auto key = std::make_pair(folder.status.st_dev, folder.status.st_ino);
    auto [entry, added] = tree_.listings.try_emplace(key);
    FolderListing& listing = entry->second;
    if (added) {
      if (SysListFolder(folder.fd, &listing.names) != 0) {
        listing.error = errno != 0 ? errno : EIO;
        listing.names.clear();
      }
      std::sort(listing.names.begin(), listing.names.end());
    }
    return listing;
  }

  // The folder `name` (a DOS name) in `parent`: its exact spelling when that
  // is a folder, else the first entry in byte order that is the same
  // ignoring case and is a folder.
  FoundFolders FindFolderIn(const FoundFolders& parent, std::string_view name) {
    FoundFolders exact = OpenFolderIn(parent, name);
    if (exact.search != FolderSearch::kMissing || parent.search != FolderSearch::kFound) {
      return exact;
    }
    const FolderListing& listing = ListingOf(*parent.folder);
    // Unlisted, the name as spelled is all there is; a listing that failed
    // other than "not there" cannot rule the folder out.
    if (listing.error != 0) {
      if (IsNotThere(listing.error)) return exact;
      return NotFound(listing.error, std::move(exact.path));
    }
    for (const std::string& entry : listing.names) {
      if (entry == name || !SameIgnoringCase(entry, name)) continue;
      FoundFolders found = OpenFolderIn(parent, entry);
      if (found.search != FolderSearch::kMissing) return found;
    }
    return exact;
  }

  FoundFolders FindFolders(const FoundFolders& start, const std::vector<std::string>& folders) {
    FoundFolders at = start;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      at = FindFolderIn(at, folders[i]);
      if (at.search != FolderSearch::kFound) {
        for (++i; i < folders.size(); ++i) at.path.append(folders[i]).push_back('/');
        break;
      }
    }
    return at;
  }

  const FoundFolders& KnownFolders(const FoundFolders& start,
                                   const std::vector<std::string_view>& folders) {
    FolderKey key{start.path, {folders.begin(), folders.end()}};
    auto [entry, added] = tree_.folders.try_emplace(std::move(key));
    if (added) entry->second = FindFolders(start, entry->first.folders);
    return entry->second;
  }

  // The path of the folder above one at `path`, for people: from the
  // current directory's text when it is known, else as `..` steps.
  static std::string ParentPath(const std::string& path) {
    if (path.empty() || path.ends_with("../") || path[0] != '/') return path + "../";
    if (path == "/") return path;
    const std::size_t end = path.rfind('/', path.size() - 2);
    return path.substr(0, end + 1);
  }

  // The nearest folder from the current directory upward under which
  // `folders` are found, or cannot be ruled out: the name may be there, and
  // the open there tells. Each folder is gone up to by handle.
  FoundFolders InferDrive(const std::vector<std::string_view>& folders) {
    FoundFolders candidate = MainFolder();
    if (candidate.search != FolderSearch::kFound) return NotFound(ENOENT, "");
    const CurrentDirectoryText& current = CurrentDirectoryOf(tree_);
    if (current.state == DirectoryState::kKnown) candidate.path = current.path;
    for (;;) {
      if (KnownFolders(candidate, folders).search != FolderSearch::kMissing) return candidate;
      FoundFolders parent = OpenFolderIn(candidate, "..");
      // A folder above that cannot be looked at may hold the name: the open
      // under it tells why, as for any folder on the way.
      if (parent.search == FolderSearch::kUnknown) {
        parent.path = ParentPath(candidate.path);
        return parent;
      }
      if (parent.search != FolderSearch::kFound) return NotFound(ENOENT, "");
      const struct stat& here = candidate.folder->status;
      const struct stat& above = parent.folder->status;
      if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return NotFound(ENOENT, "");
      parent.path = ParentPath(candidate.path);
      candidate = std::move(parent);
    }
  }

  const FoundFolders& MappedDrive(std::size_t drive) {
    std::optional<FoundFolders>& walked = tree_.mapped_drives[drive];
    if (!walked) {
      const std::string& mapping = *tree_.mappings[drive];
      walked = WalkHostPath(RootFolder(), mapping);
      walked->path = AsFolder(mapping);
    }
    return *walked;
  }

  // Where a name's folders start from; nothing for a drive without a host
  // folder.
  std::optional<FoundFolders> StartOf(const DosName& parts) {
    if (!parts.drive) return parts.from_root ? RootFolder() : MainFolder();
    const bool mapped = tree_.mappings[*parts.drive].has_value();
    if (!parts.from_root) {
      // The drive's current folder: the current directory while it lies
      // inside the drive, as the BBS's main folder does.
      if (!mapped) return MainFolder();
      const std::string drive = AsFolder(*tree_.mappings[*parts.drive]);
      const CurrentDirectoryText& current = CurrentDirectoryOf(tree_);
      return current.state == DirectoryState::kKnown && current.path.starts_with(drive)
                 ? MainFolder()
                 : MappedDrive(*parts.drive);
    }
    if (mapped) return MappedDrive(*parts.drive);
    std::optional<FoundFolders>& inferred = tree_.inferred_drives[*parts.drive];
    if (!inferred) inferred = InferDrive(parts.folders);
    if (inferred->search == FolderSearch::kMissing) return std::nullopt;
    return *inferred;
  }

  // A drive-relative name (`G:..\X`) with `.` or `..` among its folders, as
  // one from the drive's root: the current folder's own folders come first,
  // when the mapping says where it lies in the drive. An unmapped drive's root
  // is not known, so there `..` stops at the current directory.
  void FromDriveRoot(DosName& parts) {
    const std::optional<std::string>& mapped = tree_.mappings[*parts.drive];
    if (!mapped) {
      parts.folders = WithinDrive(parts.folders);
      return;
    }
    const std::string drive = AsFolder(*mapped);
    std::vector<std::string_view> folders;
    const CurrentDirectoryText& current = CurrentDirectoryOf(tree_);
    if (current.state == DirectoryState::kKnown && current.path.starts_with(drive)) {
      AppendFolders(std::string_view(current.path).substr(drive.size()), folders);
    }
    folders.insert(folders.end(), parts.folders.begin(), parts.folders.end());
    parts.folders = WithinDrive(folders);
    parts.from_root = true;
  }

  HostTree& tree_;
  int links_followed_ = 0;  // in this name's walk
};

}  // namespace

FolderHandle::~FolderHandle() {
  if (fd >= 0) SysClose(fd);
}

HostFolder HostFolderOf(HostTree& tree, std::string_view bbs_name) {
  return Lookup(tree).FolderOf(ParseDosName(bbs_name));
}

std::string HostPathIn(HostTree& tree, const HostFolder& folder, std::string_view last_part) {
  return folder.found.path + Lookup(tree).NameIn(folder.found, last_part);
}

std::optional<std::string> HostPathOf(HostTree& tree, std::string_view bbs_name) {
  const HostFolder folder = HostFolderOf(tree, bbs_name);
  if (!folder.exists) return std::nullopt;
  return HostPathIn(tree, folder, LastPartOf(bbs_name));
}

HostFile OpenHostFile(HostTree& tree, std::string_view bbs_name, int flags, FileUse use,
                      mode_t create_mode) {
  const DosName parts = ParseDosName(bbs_name);
  Lookup lookup(tree);
  const HostFolder folder = lookup.FolderOf(parts);
  if (!folder.exists) {
    HostFile file;
    file.error = ENOENT;
    file.why = WhyNothingIsNamed(parts);
    return file;
  }
  return lookup.OpenIn(folder.found, lookup.NameIn(folder.found, parts.last_part), flags, use,
                       create_mode);
}

void ForgetLookups(HostTree& tree) {
  DriveFolders mappings = std::move(tree.mappings);
  const RunIdentity identity = tree.identity;
  tree = HostTree();
  tree.mappings = std::move(mappings);
  tree.identity = identity;
}

std::string AbsoluteHostPath(HostTree& tree, std::string_view host_path) {
  if (host_path.starts_with('/')) return std::string(host_path);
  const CurrentDirectoryText& current = CurrentDirectoryOf(tree);
  if (current.state != DirectoryState::kKnown) return std::string(host_path);
  while (host_path.starts_with("./")) host_path.remove_prefix(2);
  return current.path + std::string(host_path);
}

std::string_view LastPartOf(std::string_view bbs_name) {
  return ParseDosName(bbs_name).last_part;
}

}  // namespace mirvak
