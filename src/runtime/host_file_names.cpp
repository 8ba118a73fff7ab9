#include "runtime/host_file_names.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "runtime/system_calls.h"

namespace mirvak {
namespace {

using State = FolderLookup::State;

char FoldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

// As HostFolder::path keeps it.
std::string AsFolder(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// Only these say that a name is not there; any other failure says nothing.
bool IsNotThere(int error) {
  return error == ENOENT || error == ENOTDIR;
}

enum class Look : std::uint8_t { kFolder, kNoFolder, kUnknown };

Look LookAt(const std::string& path) {
  struct stat status;
  if (SysStat(path.c_str(), &status) == 0) {
    return S_ISDIR(status.st_mode) ? Look::kFolder : Look::kNoFolder;
  }
  return IsNotThere(errno) ? Look::kNoFolder : Look::kUnknown;
}

// One name's lookup in a tree, with the drive mappings in force.
class Lookup {
 public:
  Lookup(HostTree& tree, const DriveFolders& mappings) : tree_(tree), mappings_(mappings) {}

  HostFolder FolderOf(DosName parts) {
    if (parts.holds_nul) return {};
    if (parts.drive && !parts.from_root && HasDotFolder(parts.folders)) FromDriveRoot(parts);
    const std::optional<std::string> start = StartOf(parts);
    if (!start) return {};
    return {true, KnownFolders(*start, parts.folders).path};
  }

  std::string PathIn(const HostFolder& folder, std::string_view last_part) {
    std::string path = folder.path;
    if (last_part.empty()) return path;
    const FolderListing& listing = ListingOf(folder.path);
    const std::vector<std::string>& names = listing.names;
    if (listing.error != 0 || std::binary_search(names.begin(), names.end(), last_part)) {
      return path.append(last_part);
    }
    for (const std::string& entry : names) {
      if (SameIgnoringCase(entry, last_part)) return path.append(entry);
    }
    return path.append(last_part);
  }

 private:
  // The names in `folder`, listed on first use. The current directory is ""
  // however a name reached it.
  const FolderListing& ListingOf(const std::string& folder) {
    const FolderLookup& current = tree_.current_directory;
    const std::string key =
        current.state == State::kFound && folder == current.path ? std::string() : folder;
    auto [entry, added] = tree_.listings.try_emplace(key);
    FolderListing& listing = entry->second;
    if (added) {
      if (SysListFolder(key.empty() ? "." : key.c_str(), &listing.names) != 0) {
        listing.error = errno != 0 ? errno : EIO;
        listing.names.clear();
      }
      std::sort(listing.names.begin(), listing.names.end());
    }
    return listing;
  }

  // The folder `name` in `folder`: its exact spelling when that is a folder,
  // else the first entry in byte order that is the same ignoring case and is
  // a folder.
  FoundFolders FindFolderIn(const std::string& folder, std::string_view name) {
    std::string exact = folder;
    exact.append(name);
    switch (LookAt(exact)) {
      case Look::kFolder:
        return {FolderSearch::kFound, AsFolder(std::move(exact))};
      case Look::kUnknown:
        return {FolderSearch::kUnknown, {}};
      case Look::kNoFolder:
        break;
    }
    const FolderListing& listing = ListingOf(folder);
    if (listing.error != 0) {
      return {IsNotThere(listing.error) ? FolderSearch::kMissing : FolderSearch::kUnknown, {}};
    }
    for (const std::string& entry : listing.names) {
      if (entry == name || !SameIgnoringCase(entry, name)) continue;
      switch (LookAt(folder + entry)) {
        case Look::kFolder:
          return {FolderSearch::kFound, AsFolder(folder + entry)};
        case Look::kUnknown:
          return {FolderSearch::kUnknown, {}};
        case Look::kNoFolder:
          break;
      }
    }
    return {FolderSearch::kMissing, {}};
  }

  FoundFolders FindFolders(const std::string& start, const std::vector<std::string_view>& folders) {
    FoundFolders result{FolderSearch::kFound, start};
    for (std::string_view folder : folders) result.path.append(folder).push_back('/');
    if (folders.empty()) return result;
    // All of them in their spelling at once, the common case.
    switch (LookAt(result.path)) {
      case Look::kFolder:
        return result;
      case Look::kUnknown:
        result.search = FolderSearch::kUnknown;
        return result;
      case Look::kNoFolder:
        break;
    }
    result.path = start;
    for (std::size_t i = 0; i < folders.size(); ++i) {
      FoundFolders found = FindFolderIn(result.path, folders[i]);
      if (found.search != FolderSearch::kFound) {
        result.search = found.search;
        for (; i < folders.size(); ++i) result.path.append(folders[i]).push_back('/');
        break;
      }
      result.path = std::move(found.path);
    }
    return result;
  }

  const FoundFolders& KnownFolders(const std::string& start,
                                   const std::vector<std::string_view>& folders) {
    FolderKey key{start, {folders.begin(), folders.end()}};
    auto [entry, added] = tree_.folders.try_emplace(std::move(key));
    if (added) entry->second = FindFolders(start, folders);
    return entry->second;
  }

  const FolderLookup& CurrentDirectory() {
    FolderLookup& current = tree_.current_directory;
    if (current.state == State::kNotLooked) {
      char buffer[PATH_MAX];
      const char* path = SysGetcwd(buffer, sizeof buffer);
      if (path != nullptr && path[0] == '/') {
        current = {State::kFound, AsFolder(path)};
      } else {
        current.state = State::kNone;
      }
    }
    return current;
  }

  // The nearest folder from the current directory upward under which
  // `folders` are found, or cannot be ruled out: the name may be there, and
  // the open there tells.
  FolderLookup InferDrive(const std::vector<std::string_view>& folders) {
    const FolderLookup& current = CurrentDirectory();
    if (current.state != State::kFound) return {State::kNone, {}};
    std::string candidate = current.path;
    for (;;) {
      if (KnownFolders(candidate, folders).search != FolderSearch::kMissing) {
        return {State::kFound, candidate};
      }
      if (candidate == "/") return {State::kNone, {}};
      candidate.pop_back();
      candidate.erase(candidate.rfind('/') + 1);
    }
  }

  // Where a name's folders start from; nothing for a drive without a host
  // folder.
  std::optional<std::string> StartOf(const DosName& parts) {
    if (!parts.drive) return parts.from_root ? "/" : "";
    const std::optional<std::string>& mapped = mappings_[*parts.drive];
    if (!parts.from_root) {
      // The drive's current folder: the current directory while it lies
      // inside the drive, as the BBS's main folder does.
      if (!mapped) return "";
      const std::string drive = AsFolder(*mapped);
      const FolderLookup& current = CurrentDirectory();
      return current.state == State::kFound && current.path.starts_with(drive) ? current.path
                                                                               : drive;
    }
    if (mapped) return AsFolder(*mapped);
    FolderLookup& inferred = tree_.inferred_drives[*parts.drive];
    if (inferred.state == State::kNotLooked) inferred = InferDrive(parts.folders);
    if (inferred.state == State::kNone) return std::nullopt;
    return inferred.path;
  }

  // A drive-relative name (`G:..\X`) with `.` or `..` among its folders, as
  // one from the drive's root: the current folder's own folders come first,
  // when the mapping says where it lies in the drive. An unmapped drive's root
  // is not known, so there `..` stops at the current directory.
  void FromDriveRoot(DosName& parts) {
    const std::optional<std::string>& mapped = mappings_[*parts.drive];
    if (!mapped) {
      parts.folders = WithinDrive(parts.folders);
      return;
    }
    const std::string drive = AsFolder(*mapped);
    std::vector<std::string_view> folders;
    const FolderLookup& current = CurrentDirectory();
    if (current.state == State::kFound && current.path.starts_with(drive)) {
      AppendFolders(std::string_view(current.path).substr(drive.size()), folders);
    }
    folders.insert(folders.end(), parts.folders.begin(), parts.folders.end());
    parts.folders = WithinDrive(folders);
    parts.from_root = true;
  }

  HostTree& tree_;
  const DriveFolders& mappings_;
};

}  // namespace

HostFolder HostFolderOf(HostTree& tree, std::string_view bbs_name) {
  return Lookup(tree, tree.mappings).FolderOf(ParseDosName(bbs_name));
}

std::string HostPathIn(HostTree& tree, const HostFolder& folder, std::string_view last_part) {
  return Lookup(tree, tree.mappings).PathIn(folder, last_part);
}

std::optional<std::string> HostPathOf(HostTree& tree, std::string_view bbs_name) {
  const DosName parts = ParseDosName(bbs_name);
  Lookup lookup(tree, tree.mappings);
  const HostFolder folder = lookup.FolderOf(parts);
  if (!folder.exists) return std::nullopt;
  return lookup.PathIn(folder, parts.last_part);
}

void ForgetLookups(HostTree& tree) {
  DriveFolders mappings = std::move(tree.mappings);
  tree = HostTree();
  tree.mappings = std::move(mappings);
}

std::string AbsoluteHostPath(std::string_view host_path) {
  if (host_path.starts_with('/')) return std::string(host_path);
  char buffer[PATH_MAX];
  const char* current = SysGetcwd(buffer, sizeof buffer);
  if (current == nullptr || current[0] != '/') return std::string(host_path);
  std::string path = AsFolder(current);
  while (host_path.starts_with("./")) host_path.remove_prefix(2);
  return path.append(host_path);
}

std::string_view LastPartOf(std::string_view bbs_name) {
  return ParseDosName(bbs_name).last_part;
}

}  // namespace mirvak
