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

// More links than this in one name's walk are a loop, as the kernel counts.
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

// A folder on the way is there in no case.
bool IsMissing(const FoundFolders& found) {
  return !found.folder && IsNotThere(found.error);
}

FoundFolders NotFound(int error, std::string path, const char* why = nullptr) {
  return {nullptr, error, why, std::move(path)};
}

const char* NotRegularText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder, not a file";
  if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  return "not a regular file";
}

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

const std::string& CurrentDirectoryOf(HostTree& tree) {
  std::optional<std::string>& current = tree.current_directory;
  if (!current) {
    char buffer[PATH_MAX];
    const char* path = SysGetcwd(buffer, sizeof buffer);
    current = path != nullptr && path[0] == '/' ? AsFolder(path) : "";
  }
  return *current;
}

// One name's lookup in a tree.
class Lookup {
 public:
  explicit Lookup(HostTree& tree) : tree_(tree) {}

  std::optional<FoundFolders> FolderOf(DosName parts) {
    if (parts.holds_nul) return std::nullopt;
    if (parts.drive && !parts.from_root && HasDotFolder(parts.folders)) FromDriveRoot(parts);
    const std::optional<FoundFolders> start = StartOf(parts);
    if (!start) return std::nullopt;
    return KnownFolders(*start, parts.folders);
  }

  // The entry of `folder` that `last_part` means: its exact spelling when
  // the folder holds it or cannot be listed, else the first entry the same
  // ignoring case, else the spelling.
  std::string NameIn(const FoundFolders& folder, std::string_view last_part) {
    if (last_part.empty() || !folder.folder) return std::string(last_part);
    // A folder that cannot be listed has no names.
    const std::vector<std::string>& names = ListingOf(*folder.folder).names;
    if (!std::binary_search(names.begin(), names.end(), last_part)) {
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
    if (!folder.folder) return Failed(std::move(file), folder.error, folder.why);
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
    const Judgement judgement =
        Judge({.root = root, .use = use, .in_shared = IsShared(at.status), .status = file.status});
    if (judgement.verdict == Verdict::kRefuse) {
      return Failed(std::move(file), EACCES, judgement.why);
    }
    if (judgement.verdict == Verdict::kBecomeOwner) {
      BecomeUser(tree_.identity, file.status.st_uid, file.status.st_gid, file.host_path);
    }
    return file;
  }

 private:
  // A failed open: the descriptor, if any, closed; the failure shown by the
  // system's text, or by `why`.
  static HostFile Failed(HostFile file, int error, const char* why = nullptr) {
    if (file.fd >= 0) SysClose(file.fd);
    file.fd = -1;
    file.error = error;
    file.why = why != nullptr ? why : SystemErrorText(error);
    return file;
  }

  // `fd`, just opened for `path`, held with its status; when the status
  // cannot be had, closed, and the failure.
  static FoundFolders Held(int fd, std::string path) {
    auto folder = std::make_shared<FolderHandle>();
    folder->fd = fd;
    if (SysFstat(fd, &folder->status) == 0) return {std::move(folder), 0, nullptr, std::move(path)};
    const int error = errno;
    folder.reset();  // closes `fd`
    // A folder held open cannot vanish: a failed look at it is no "not there".
    return NotFound(IsNotThere(error) ? EIO : error, std::move(path));
  }

  // Judges a folder just opened in `parent` (null for a start): whom the
  // run becomes before it looks inside.
  FoundFolders Judged(FoundFolders opened, const FolderHandle* parent) {
    if (!opened.folder) return opened;
    const struct stat& status = opened.folder->status;
    if (!S_ISDIR(status.st_mode)) return NotFound(ENOTDIR, std::move(opened.path));
    const Judgement judgement = Judge({.root = tree_.identity.root,
                                       .in_shared = parent != nullptr && IsShared(parent->status),
                                       .status = status});
    if (judgement.verdict == Verdict::kBecomeOwner) {
      BecomeUser(tree_.identity, status.st_uid, status.st_gid,
                 opened.path.empty() ? "the main folder" : AbsoluteHostPath(tree_, opened.path));
    }
    return opened;
  }

  // A start of the walk, opened from the current directory: `/` or `.`.
  FoundFolders OpenStart(const char* where, std::string path) {
    const int fd = SysOpenat(AT_FDCWD, where, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return NotFound(IsNotThere(errno) ? EIO : errno, std::move(path));
    return Judged(Held(fd, std::move(path)), nullptr);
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
    if (!parent.folder) return {nullptr, parent.error, parent.why, std::move(path)};
    const FolderHandle& at = *parent.folder;
    const bool root = tree_.identity.root;
    const std::string entry(name);
    const int fd =
        SysOpenat(at.fd, entry.c_str(), O_PATH | O_CLOEXEC | (root ? O_NOFOLLOW : O_DIRECTORY), 0);
    if (fd < 0) return NotFound(errno, std::move(path));
    FoundFolders opened = Held(fd, std::move(path));
    if (opened.folder && S_ISLNK(opened.folder->status.st_mode)) {  // only as root: O_NOFOLLOW
      opened.folder.reset();                                        // closes `fd`
      if (!MayFollowLinkIn(at.status)) {
        return NotFound(ELOOP, std::move(opened.path), kLinkNotFollowed);
      }
      if (++links_followed_ > kMaxLinks) return NotFound(ELOOP, std::move(opened.path));
      std::string target;
      if (!ReadLink(at, entry, target)) return NotFound(errno, std::move(opened.path));
      FoundFolders reached = WalkHostPath(parent, target);
      reached.path = std::move(opened.path);  // named as the name reached it
      return reached;
    }
    return Judged(std::move(opened), &at);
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
    if (!IsMissing(exact) || !parent.folder) return exact;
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
      if (!IsMissing(found)) return found;
    }
    return exact;
  }

  FoundFolders FindFolders(const FoundFolders& start, const std::vector<std::string>& folders) {
    FoundFolders at = start;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      at = FindFolderIn(at, folders[i]);
      if (!at.folder) {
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

  // The path of the folder above one at `path`, for messages: from the
  // current directory's text when it is known, else as `..` steps.
  static std::string ParentPath(const std::string& path) {
    if (path.empty() || path.ends_with("../") || path[0] != '/') return path + "../";
    if (path == "/") return path;
    const std::size_t end = path.rfind('/', path.size() - 2);
    return path.substr(0, end + 1);
  }

  // The nearest folder from the current directory upward under which
  // `folders` are found, or cannot be ruled out: the name may be there, and
  // the open there reports why not. Each step up is by handle.
  FoundFolders InferDrive(const std::vector<std::string_view>& folders) {
    FoundFolders candidate = MainFolder();
    if (!candidate.folder) return NotFound(ENOENT, "");
    const std::string& current = CurrentDirectoryOf(tree_);
    if (!current.empty()) candidate.path = current;
    for (;;) {
      if (!IsMissing(KnownFolders(candidate, folders))) return candidate;
      FoundFolders parent = OpenFolderIn(candidate, "..");
      if (IsMissing(parent)) return NotFound(ENOENT, "");
      parent.path = ParentPath(candidate.path);
      // A folder above that cannot be looked at may hold the name: the open
      // under it reports why, as for any folder on the way.
      if (!parent.folder) return parent;
      const struct stat& here = candidate.folder->status;
      const struct stat& above = parent.folder->status;
      if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return NotFound(ENOENT, "");
      candidate = std::move(parent);
    }
  }

  // The host folder of `drive`: its mapping walked, or else worked out from
  // the first name's `folders`.
  const FoundFolders& DriveFolder(std::size_t drive, const std::vector<std::string_view>& folders) {
    std::optional<FoundFolders>& known = tree_.drives[drive];
    if (!known) {
      const std::optional<std::string>& mapping = tree_.mappings[drive];
      if (mapping) {
        known = WalkHostPath(RootFolder(), *mapping);
        known->path = AsFolder(*mapping);
      } else {
        known = InferDrive(folders);
      }
    }
    return *known;
  }

  // Where a name's folders start from; nothing for a drive without a host
  // folder.
  std::optional<FoundFolders> StartOf(const DosName& parts) {
    if (!parts.drive) return parts.from_root ? RootFolder() : MainFolder();
    const std::optional<std::string>& mapping = tree_.mappings[*parts.drive];
    if (!parts.from_root) {
      // The drive's current folder: the current directory while it lies
      // inside the drive, as the BBS's main folder does.
      if (!mapping || CurrentDirectoryOf(tree_).starts_with(AsFolder(*mapping))) {
        return MainFolder();
      }
      return DriveFolder(*parts.drive, parts.folders);
    }
    const FoundFolders& drive = DriveFolder(*parts.drive, parts.folders);
    // A mapped drive's folder that is missing still holds its names, as missing.
    if (!mapping && IsMissing(drive)) return std::nullopt;
    return drive;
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
    const std::string& current = CurrentDirectoryOf(tree_);
    if (current.starts_with(drive)) {
      AppendFolders(std::string_view(current).substr(drive.size()), folders);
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

std::optional<FoundFolders> HostFolderOf(HostTree& tree, std::string_view bbs_name) {
  return Lookup(tree).FolderOf(ParseDosName(bbs_name));
}

std::optional<std::string> HostPathOf(HostTree& tree, std::string_view bbs_name) {
  const DosName parts = ParseDosName(bbs_name);
  Lookup lookup(tree);
  const std::optional<FoundFolders> folder = lookup.FolderOf(parts);
  if (!folder) return std::nullopt;
  return folder->path + lookup.NameIn(*folder, parts.last_part);
}

HostFile OpenHostFile(HostTree& tree, std::string_view bbs_name, int flags, FileUse use,
                      mode_t create_mode) {
  const DosName parts = ParseDosName(bbs_name);
  Lookup lookup(tree);
  const std::optional<FoundFolders> folder = lookup.FolderOf(parts);
  if (!folder) {
    HostFile file;
    file.error = ENOENT;
    file.why = WhyNothingIsNamed(parts);
    return file;
  }
  return lookup.OpenIn(*folder, lookup.NameIn(*folder, parts.last_part), flags, use, create_mode);
}

std::string AbsoluteHostPath(HostTree& tree, std::string_view host_path) {
  if (host_path.starts_with('/')) return std::string(host_path);
  const std::string& current = CurrentDirectoryOf(tree);
  if (current.empty()) return std::string(host_path);
  while (host_path.starts_with("./")) host_path.remove_prefix(2);
  return current + std::string(host_path);
}

}  // namespace mirvak
