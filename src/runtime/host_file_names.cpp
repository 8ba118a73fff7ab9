#include "runtime/host_file_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "runtime/system_calls.h"

namespace mirvak {

DriveFolders DriveMappings;

namespace {

constexpr std::size_t kNoDrive = 26;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char FoldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

// The drive a name begins with (0 for A), or kNoDrive.
std::size_t DriveOf(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return kNoDrive;
  const char letter = FoldCase(name[0]);
  return letter >= 'A' && letter <= 'Z' ? static_cast<std::size_t>(letter - 'A') : kNoDrive;
}

// A name taken apart: where its folders start from, and the folders.
struct NameParts {
  std::size_t drive = kNoDrive;
  bool from_root = false;  // a separator follows the drive, or starts a name without one
  std::vector<std::string_view> folders;
};

// The folders of `path` (separated by `\` or `/`), in order.
void AppendFolders(std::string_view path, std::vector<std::string_view>& folders) {
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > at) folders.push_back(path.substr(at, end - at));
    at = end + 1;
  }
}

bool HasDotFolder(const std::vector<std::string_view>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [](std::string_view folder) { return folder == "." || folder == ".."; });
}

// DOS's reading of `.` and `..` within a drive: `.` is the folder itself,
// and `..` at the drive's root stays there, so no name leaves its drive.
std::vector<std::string_view> WithinDrive(const std::vector<std::string_view>& folders) {
  std::vector<std::string_view> kept;
  for (std::string_view folder : folders) {
    if (folder == ".") continue;
    if (folder == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(folder);
  }
  return kept;
}

NameParts PartsOf(std::string_view name) {
  NameParts parts;
  parts.drive = DriveOf(name);
  std::string_view rest = parts.drive == kNoDrive ? name : name.substr(2);
  parts.from_root = !rest.empty() && IsSeparator(rest.front());
  // Everything before the last separator is folders.
  std::size_t last = rest.size();
  while (last > 0 && !IsSeparator(rest[last - 1])) --last;
  AppendFolders(rest.substr(0, last), parts.folders);
  if (parts.drive != kNoDrive && parts.from_root) parts.folders = WithinDrive(parts.folders);
  return parts;
}

// A host folder's path in the form this file keeps them: ending in `/`, or
// empty for the current directory.
std::string AsFolder(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// The host path of `folders` under `start`, and whether every one was found;
// from the first one not found on, the rest keeps its spelling.
struct FoundFolders {
  std::string path;
  bool found = true;
};

// The run's view of the tree.
struct HostTree {
  // Each listed folder's names in byte order; nothing for one that could not
  // be listed.
  std::map<std::string, std::optional<std::vector<std::string>>> listings;
  // The folders found, by where they start and their spelling in the name.
  std::map<std::string, FoundFolders> folders;
  std::array<std::optional<std::optional<std::string>>, 26> inferred_drives;
  std::optional<std::optional<std::string>> current_directory;
};

HostTree tree;

std::optional<std::vector<std::string>> ReadListing(const std::string& folder) {
  const int fd = SysOpen(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::string> names;
  alignas(dirent64) char buffer[8192];
  bool listed = false;
  for (;;) {
    const ssize_t got = SysGetdents64(fd, buffer, sizeof buffer);
    if (got <= 0) {
      listed = got == 0;
      break;
    }
    const auto size = static_cast<std::size_t>(got);
    std::size_t at = 0;
    // Each entry: its header up to the name, the name, then padding.
    while (at < size && size - at > offsetof(dirent64, d_name)) {
      unsigned short record_length = 0;
      std::memcpy(&record_length, buffer + at + offsetof(dirent64, d_reclen), sizeof record_length);
      if (record_length <= offsetof(dirent64, d_name) || record_length > size - at) break;
      const char* name = buffer + at + offsetof(dirent64, d_name);
      const std::string_view entry(name, strnlen(name, record_length - offsetof(dirent64, d_name)));
      if (entry != "." && entry != "..") names.emplace_back(entry);
      at += record_length;
    }
    if (at != size) break;  // a listing that does not parse is no listing
  }
  SysClose(fd);
  if (!listed) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

// The current directory is "" however a name reached it.
std::string ListingKey(const std::string& folder) {
  const std::optional<std::optional<std::string>>& current = tree.current_directory;
  return current && *current && folder == **current ? std::string() : folder;
}

// The names in `folder`, read on first use; null when it cannot be listed.
const std::vector<std::string>* ListingOf(const std::string& folder) {
  const std::string key = ListingKey(folder);
  auto [entry, added] = tree.listings.try_emplace(key);
  if (added) entry->second = ReadListing(key);
  return entry->second ? &*entry->second : nullptr;
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return SysStat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The folder `name` in `folder` (a host folder path): its exact spelling when
// that is a folder, else the first entry in byte order that is the same
// ignoring case and is a folder.
std::optional<std::string> FindFolderIn(const std::string& folder, std::string_view name) {
  std::string exact = folder;
  exact.append(name);
  if (IsFolder(exact)) return AsFolder(exact);
  const std::vector<std::string>* listing = ListingOf(folder);
  if (listing == nullptr) return std::nullopt;
  for (const std::string& entry : *listing) {
    if (entry == name || !SameIgnoringCase(entry, name)) continue;
    if (IsFolder(folder + entry)) return AsFolder(folder + entry);
  }
  return std::nullopt;
}

FoundFolders FindFolders(const std::string& start, const std::vector<std::string_view>& folders) {
  FoundFolders result{start};
  for (std::string_view folder : folders) result.path.append(folder).push_back('/');
  if (folders.empty() || IsFolder(result.path)) return result;
  result.path = start;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    std::optional<std::string> found = FindFolderIn(result.path, folders[i]);
    if (!found) {
      result.found = false;
      for (; i < folders.size(); ++i) result.path.append(folders[i]).push_back('/');
      break;
    }
    result.path = std::move(*found);
  }
  return result;
}

// FindFolders, once per start and folders in a run.
FoundFolders KnownFolders(const std::string& start, const std::vector<std::string_view>& folders) {
  std::string key = start;
  key.push_back('\0');
  for (std::string_view folder : folders) key.append(folder).push_back('/');
  auto [entry, added] = tree.folders.try_emplace(key);
  if (added) entry->second = FindFolders(start, folders);
  return entry->second;
}

// The current directory as a folder path, read on first use.
const std::optional<std::string>& CurrentDirectory() {
  if (!tree.current_directory) {
    char buffer[PATH_MAX];
    const char* path = SysGetcwd(buffer, sizeof buffer);
    if (path != nullptr && path[0] == '/') {
      tree.current_directory = std::optional<std::string>(AsFolder(path));
    } else {
      tree.current_directory = std::optional<std::string>();
    }
  }
  return *tree.current_directory;
}

// The nearest folder from the current directory upward under which
// `folders` are found.
std::optional<std::string> InferDrive(const std::vector<std::string_view>& folders) {
  const std::optional<std::string>& current = CurrentDirectory();
  if (!current) return std::nullopt;
  std::string candidate = *current;
  for (;;) {
    if (KnownFolders(candidate, folders).found) return candidate;
    if (candidate == "/") return std::nullopt;
    candidate.pop_back();
    candidate.erase(candidate.rfind('/') + 1);
  }
}

// Where a name's folders start from; nothing for a drive without a host
// folder.
std::optional<std::string> StartOf(const NameParts& parts, const DriveFolders& mappings) {
  if (parts.drive == kNoDrive) return parts.from_root ? "/" : "";
  const std::optional<std::string>& mapped = mappings[parts.drive];
  if (!parts.from_root) {
    // The drive's current folder: the current directory while it lies
    // inside the drive, as the BBS's main folder does.
    if (!mapped) return "";
    const std::string drive = AsFolder(*mapped);
    const std::optional<std::string>& current = CurrentDirectory();
    return current && current->starts_with(drive) ? *current : drive;
  }
  if (mapped) return AsFolder(*mapped);
  std::optional<std::optional<std::string>>& inferred = tree.inferred_drives[parts.drive];
  if (!inferred) inferred = InferDrive(parts.folders);
  return *inferred;
}

// A drive-relative name (`G:..\X`) with `.` or `..` among its folders, as
// one from the drive's root: the current folder's own folders come first,
// when the mapping says where it lies in the drive. An unmapped drive's root
// is not known, so there `..` stops at the current directory.
void FromDriveRoot(NameParts& parts, const DriveFolders& mappings) {
  const std::optional<std::string>& mapped = mappings[parts.drive];
  if (!mapped) {
    parts.folders = WithinDrive(parts.folders);
    return;
  }
  const std::string drive = AsFolder(*mapped);
  std::vector<std::string_view> folders;
  const std::optional<std::string>& current = CurrentDirectory();
  if (current && current->starts_with(drive)) {
    AppendFolders(std::string_view(*current).substr(drive.size()), folders);
  }
  folders.insert(folders.end(), parts.folders.begin(), parts.folders.end());
  parts.folders = WithinDrive(folders);
  parts.from_root = true;
}

bool HoldsNul(std::string_view name) {
  return name.find('\0') != std::string_view::npos;
}

}  // namespace

std::string_view LastPartOf(std::string_view bbs_name) {
  std::size_t start = bbs_name.size();
  while (start > 0 && !IsSeparator(bbs_name[start - 1])) --start;
  if (start == 0 && DriveOf(bbs_name) != kNoDrive) start = 2;
  return bbs_name.substr(start);
}

HostFolder HostFolderOf(std::string_view bbs_name, const DriveFolders& mappings) {
  // A host path ends at a NUL: the rest of such a name would be lost, and
  // what is left is another file's name.
  if (HoldsNul(bbs_name)) return {};
  NameParts parts = PartsOf(bbs_name);
  if (parts.drive != kNoDrive && !parts.from_root && HasDotFolder(parts.folders)) {
    FromDriveRoot(parts, mappings);
  }
  const std::optional<std::string> start = StartOf(parts, mappings);
  if (!start) return {};
  return {true, KnownFolders(*start, parts.folders).path};
}

std::string HostPathIn(const HostFolder& folder, std::string_view last_part) {
  std::string path = folder.path;
  const std::vector<std::string>* listing = last_part.empty() ? nullptr : ListingOf(folder.path);
  if (listing == nullptr || std::binary_search(listing->begin(), listing->end(), last_part)) {
    return path.append(last_part);
  }
  for (const std::string& entry : *listing) {
    if (SameIgnoringCase(entry, last_part)) return path.append(entry);
  }
  return path.append(last_part);
}

std::optional<std::string> HostPathOf(std::string_view bbs_name, const DriveFolders& mappings) {
  const std::string_view last_part = LastPartOf(bbs_name);
  // Within a drive, a last part of `.` or `..` is a folder step too: the
  // name is the folder it reaches, never one above the drive, and a drive
  // worked out is found from the folders that remain.
  const bool folder_step = last_part == "." || last_part == "..";
  const HostFolder folder = DriveOf(bbs_name) != kNoDrive && folder_step
                                ? HostFolderOf(std::string(bbs_name) + '\\', mappings)
                                : HostFolderOf(bbs_name, mappings);
  if (!folder.exists) return std::nullopt;
  if (DriveOf(bbs_name) != kNoDrive && folder_step) return folder.path;
  return HostPathIn(folder, last_part);
}

void ForgetHostFileNames() {
  tree = HostTree();
}

}  // namespace mirvak
