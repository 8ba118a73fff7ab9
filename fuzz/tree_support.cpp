// The reference reading of how a BBS name becomes a host path, written from
// the rules (README.md, "How the BBS's names are found"; host_file_names.h)
// and reading the tree with plain POSIX calls, never the program's code.
#include "tree_support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak::fuzz {

// The path as a folder's, ending in `/`.
std::string AsFolder(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}
bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// What a look at a path tells: a folder is there, none is, or nothing (it
// failed other than with ENOENT or ENOTDIR).
enum class Seen { kFolder, kNone, kUnknown };

Seen Errored() {
  return errno == ENOENT || errno == ENOTDIR ? Seen::kNone : Seen::kUnknown;
}

Seen LookAt(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return Errored();
  return S_ISDIR(status.st_mode) ? Seen::kFolder : Seen::kNone;
}

// Every entry of a folder, `.` and `..` included; when it cannot be listed,
// none, and what the failure tells.
std::vector<std::string> Listing(const std::string& folder, Seen& seen) {
  std::vector<std::string> names;
  seen = Seen::kFolder;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    seen = Errored();
    return names;
  }
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

// A folder of the name, looked for in its folder: the host's spelling when
// kFolder.
struct Found {
  Seen seen = Seen::kNone;
  std::string name;
};

// The folder `name` of `folder` (which ends in `/`): its exact spelling when
// that is a folder, else its first variant in byte order that is one. A look
// that tells nothing ends the search.
Found FolderIn(const std::string& folder, const std::string& name) {
  const Seen exact = LookAt(folder + name);
  if (exact != Seen::kNone) return {exact, name};
  Seen listed = Seen::kFolder;
  std::vector<std::string> names = Listing(folder, listed);
  if (listed != Seen::kFolder) return {listed, {}};
  std::sort(names.begin(), names.end());
  for (const std::string& entry : names) {
    if (entry == name || !SameIgnoringAsciiCase(entry, name)) continue;
    const Seen seen = LookAt(folder + entry);
    if (seen != Seen::kNone) return {seen, entry};
  }
  return {Seen::kNone, {}};
}

// The last part in `folder`: an entry of that exact spelling, else its
// first variant in byte order, else the part as it stands.
std::string LastIn(const std::string& folder, const std::string& name) {
  Seen listed = Seen::kFolder;
  std::vector<std::string> names = Listing(folder, listed);
  std::sort(names.begin(), names.end());
  if (std::find(names.begin(), names.end(), name) != names.end()) return name;
  for (const std::string& entry : names) {
    if (SameIgnoringAsciiCase(entry, name)) return entry;
  }
  return name;
}

// From `start` (ends in `/`) down `folders`, each found in its folder; from
// the first not found on (or whose look told nothing), the rest keeps its
// spelling.
std::string Walk(std::string path, const std::vector<std::string>& folders,
                 const std::string& last) {
  bool found = true;
  for (const std::string& folder : folders) {
    Found host;
    if (found) host = FolderIn(path, folder);
    found = host.seen == Seen::kFolder;
    path += (found ? host.name : folder) + "/";
  }
  return path + (found ? LastIn(path, last) : last);
}

// Whether `folders` are found under `path`: kUnknown when a look on the way
// told nothing.
Seen AllFound(std::string path, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const Found host = FolderIn(path, folder);
    if (host.seen != Seen::kFolder) return host.seen;
    path += host.name + "/";
  }
  return Seen::kFolder;
}

// A name's folders (the parts before its last separator, empty ones
// dropped) and its last part.
struct Parts {
  std::vector<std::string> folders;
  std::string last;
};

Parts Split(std::string_view text) {
  Parts parts;
  std::string part;
  for (const char c : text) {
    if (!IsSeparator(c)) {
      part += c;
    } else if (!part.empty()) {
      parts.folders.push_back(part);
      part.clear();
    }
  }
  parts.last = part;
  return parts;
}

// DOS's steps within a drive: `.` stays, `..` goes up but never above the
// root the folders start from.
std::vector<std::string> WithinDrive(const std::vector<std::string>& folders) {
  std::vector<std::string> kept;
  for (const std::string& folder : folders) {
    if (folder == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (folder != ".") {
      kept.push_back(folder);
    }
  }
  return kept;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}
}  // namespace

Reference Resolve(std::string_view name, const std::string& cwd,
                  const mirvak::DriveFolders& mappings) {
  if (name.find('\0') != std::string_view::npos) return {};
  const bool has_drive = name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':';
  if (!has_drive) {
    const Parts parts = Split(name);
    const std::string start = !name.empty() && IsSeparator(name[0]) ? "/" : AsFolder(cwd);
    return {Walk(start, parts.folders, parts.last), false, std::nullopt};
  }
  const std::string_view rest = name.substr(2);
  const std::optional<std::string>& mapped = mappings[AsciiLower(name[0]) - 'a'];
  Parts parts = Split(rest);
  // Within a drive, a last `.` or `..` is a step to a folder: the name is
  // that folder.
  if (parts.last == "." || parts.last == "..") {
    parts.folders.push_back(parts.last);
    parts.last.clear();
  }
  const bool from_root = !rest.empty() && IsSeparator(rest[0]);
  std::string root;
  std::vector<std::string> folders;
  if (from_root) {
    folders = WithinDrive(parts.folders);
    if (mapped) {
      root = WithoutTrailingSlashes(*mapped);
    } else {
      // The nearest folder from the current directory upward that holds the
      // folders, or where a look told nothing; none: the drive has no folder.
      for (std::string at = cwd;; at = at.substr(0, std::max<std::size_t>(at.rfind('/'), 1))) {
        if (AllFound(AsFolder(at), folders) != Seen::kNone) {
          root = at;
          break;
        }
        if (at == "/") return {std::nullopt, true, std::nullopt};
      }
    }
  } else if (mapped) {
    // The drive's current folder: the current directory when it lies in the
    // drive's folder, else that folder.
    root = WithoutTrailingSlashes(*mapped);
    std::vector<std::string> current;
    if (cwd == root || cwd.starts_with(AsFolder(root)))
      current = Split(cwd.substr(root.size()) + "/").folders;
    current.insert(current.end(), parts.folders.begin(), parts.folders.end());
    folders = WithinDrive(current);
  } else {
    // An unmapped drive's current folder is the current directory, and its
    // root is not known: `..` stops there.
    root = cwd;
    folders = WithinDrive(parts.folders);
  }
  const std::string path = Walk(AsFolder(root), folders, parts.last);
  if (from_root && !mapped) return {path, true, std::nullopt};
  return {path, true, root};
}

// ---- Comparing -----------------------------------------------------------

// Absolute, no repeated `/`, no `.` step; a trailing `/` (or `/.`) kept, as
// it makes the path a folder's. An empty result stands for the current
// directory, as an empty FoundFolders path does.
std::string Absolute(const std::string& path, const std::string& cwd) {
  const std::string full = !path.empty() && path[0] == '/' ? path : cwd + "/" + path;
  std::vector<std::string> steps;
  std::string step;
  bool folder = false;
  for (std::size_t i = 0; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '/') {
      step += full[i];
      continue;
    }
    folder = i == full.size() && (step.empty() || step == ".");
    if (!step.empty() && step != ".") steps.push_back(step);
    step.clear();
  }
  std::string out;
  for (const std::string& s : steps) out += "/" + s;
  if (out.empty()) return "/";
  return folder ? out + "/" : out;
}

// Absolute with `..` taken lexically too: where the path lies as text.
std::string Lexical(const std::string& path, const std::string& cwd) {
  const std::string absolute = Absolute(path, cwd);
  std::vector<std::string> kept = WithinDrive(Split(absolute + "/").folders);
  std::string out;
  for (const std::string& s : kept) out += "/" + s;
  return out.empty() ? "/" : out;
}
}  // namespace mirvak::fuzz
