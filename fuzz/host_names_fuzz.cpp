// HostPathOf on a tiny tree of its own per input, against a reference
// reading of how a BBS name becomes a host path, written from the rules
// (README.md, host_file_names.h) and reading the tree with plain POSIX calls:
// the separators, the drive (mapped, inferred, or none), `.` and `..` within
// a drive, case variants (exact spelling first, then the first in byte
// order; a folder's variant must be a folder), missing folders, a look that
// fails other than with ENOENT or ENOTDIR (a part longer than a host name:
// ENAMETOOLONG), and a NUL. A drive name's host path must also stay inside
// the drive's folder.
//
// The two results are compared as path strings made absolute, with repeated
// `/` and `.` steps dropped: those changes never alter what the kernel
// reaches, while the spelling is the very thing translated (a missing file's
// name is the one a created file gets, which an inode cannot show). `..`
// stays as written: for a name without a drive it is the host's, and folding
// it would equate `file/..` or `missing/..` with names that open.
//
// Input, read from the front (zeros past the end): the tree (per folder an
// entry count, then per entry its name and kind: file, empty folder, folder
// with entries), the current directory (an index into the folders), a
// mapping for C:, D: and G: each (none, a folder of the tree, a missing
// folder, a file), then the name: drive, leading separator, parts and their
// separators, and the NUL and padding choices. HOST_NAMES_SHOW=1 prints each
// input's tree, name and both results.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/host_file_names.h"

namespace {

constexpr char kTarget[] = "host_names";

// Names differing in case only, and code page 437's É and é: bytes outside
// ASCII, so two names that no case rule makes one.
constexpr std::array<std::string_view, 12> kTreeNames = {
    "RG",           "rg",           "Rg",        "DATA", "data", "Data",
    "MULTNODE.DAT", "multnode.dat", "MESSAGE.1", "x",    "\x90", "\x82"};
constexpr std::array<std::string_view, 16> kNameParts = {
    "RG",           "rg",        "rG", "DATA", "data", ".", "..",  "MULTNODE.DAT",
    "multnode.dat", "MESSAGE.1", "x",  "X",    "\x90", "",  "...", "nowhere"};
constexpr std::array<std::string_view, 4> kSeparators = {"\\", "/", "\\\\", "/\\/"};
constexpr std::array<char, 3> kMappedLetters = {'C', 'D', 'G'};
constexpr int kMaxEntries = 12;
constexpr int kMaxDepth = 3;

// ---- The tree ------------------------------------------------------------

struct Tree {
  std::string root;                  // its real path, no trailing `/`
  std::vector<std::string> folders;  // relative to root; "" is root itself
  std::vector<std::string> files;
  int entries = 0;
};

void MakeEntries(mirvak::fuzz::ByteReader& input, Tree& tree, const std::string& folder,
                 int depth) {
  const int count = input.Byte() % 4;
  for (int i = 0; i < count && tree.entries < kMaxEntries; ++i) {
    const std::string name(kTreeNames[input.Byte() % kTreeNames.size()]);
    const int kind = input.Byte() % 3;
    const std::string relative = folder.empty() ? name : folder + "/" + name;
    const std::string path = tree.root + "/" + relative;
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) continue;
    ++tree.entries;
    if (kind == 0) {
      mirvak::fuzz::WriteFile(path, "");
      tree.files.push_back(relative);
      continue;
    }
    if (mkdir(path.c_str(), 0755) != 0) mirvak::fuzz::Fail(kTarget, "mkdir " + path);
    tree.folders.push_back(relative);
    if (kind == 2 && depth < kMaxDepth) MakeEntries(input, tree, relative, depth + 1);
  }
}

std::string Under(const Tree& tree, const std::string& relative) {
  return relative.empty() ? tree.root : tree.root + "/" + relative;
}

// ---- The reference reading -----------------------------------------------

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

// The path as a folder's, ending in `/`.
std::string AsFolder(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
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

struct Reference {
  std::optional<std::string> path;
  bool drive_name = false;
  // The folder a drive name's path must not leave, when it does not hang on
  // the inference (a mapped drive, or an unmapped drive's current folder):
  // an inferred root is checked by the comparison itself.
  std::optional<std::string> drive_folder;
};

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

std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '"') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return "\"" + out + "\"";
}

std::string ShownPath(const std::optional<std::string>& path) {
  return path ? Shown(std::string_view(*path)) : std::string("nothing");
}

std::string Describe(const Tree& tree, const std::string& cwd, const mirvak::DriveFolders& mappings,
                     std::string_view name) {
  std::string text = "\n  tree " + tree.root + ":";
  for (const std::string& f : tree.folders) {
    if (!f.empty()) text += " " + Shown(std::string_view(f)) + "/";
  }
  for (const std::string& f : tree.files) text += " " + Shown(std::string_view(f));
  text += "\n  current directory " + cwd + "\n  mappings:";
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    if (mappings[i]) {
      text += std::string(" ") + static_cast<char>('A' + i) + ": " +
              Shown(std::string_view(*mappings[i]));
    }
  }
  return text + "\n  name " + Shown(name) + " (" + std::to_string(name.size()) + " chars)";
}

// ---- The input's name ----------------------------------------------------

std::string MakeName(mirvak::fuzz::ByteReader& input, const Tree& tree) {
  static constexpr std::array<std::string_view, 8> kDrives = {
      "", "", "", "C:", "c:", "D:", "G:", "1:"};
  static constexpr std::array<std::string_view, 4> kLeads = {"", "\\", "/", "\\/\\"};
  const std::uint8_t drive_byte = input.Byte();
  std::string name(kDrives[drive_byte % kDrives.size()]);
  // A host path into the tree, for a name without a drive.
  if (name.empty() && (drive_byte & 0x80) != 0) name = tree.root + "/";
  name += kLeads[input.Byte() % kLeads.size()];
  const int parts = input.Byte() % 8;
  for (int i = 0; i < parts; ++i) {
    name += kNameParts[input.Byte() % kNameParts.size()];
    if (i + 1 < parts) name += kSeparators[input.Byte() % kSeparators.size()];
  }
  const std::uint8_t extras = input.Byte();
  if ((extras & 0x07) == 1) name.insert(input.Byte() % (name.size() + 1), 1, '\0');
  if ((extras & 0x38) == 0x08) {
    // Past 255 characters, in four ways: separators, `.` steps, `..` steps
    // that climb back, or one part longer than a host name may be (the last,
    // or the first folder, whose look fails with ENAMETOOLONG).
    const std::size_t at =
        std::min<std::size_t>(name.size(), name.size() >= 2 && name[1] == ':' ? 2 : 0);
    switch (input.Byte() % 4) {
      case 0:
        name.insert(at, 250, '\\');
        break;
      case 1:
        for (int i = 0; i < 130; ++i) name.insert(at, ".\\");
        break;
      case 2:
        for (int i = 0; i < 50; ++i) name.insert(at, "\\RG\\..");
        break;
      default:
        if ((input.Byte() & 1) != 0) {
          name.insert(at, "\\" + std::string(300, 'A') + "\\");
        } else {
          name += "\\" + std::string(300, 'A');
        }
        break;
    }
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  mirvak::fuzz::KeepPathsOfTheStart(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  fuzz::EnterWorkFolder();
  static const std::string work = [] {
    char* real = realpath(".", nullptr);
    std::string path = real != nullptr ? real : "";
    std::free(real);
    return path;
  }();
  if (chdir(work.c_str()) != 0) fuzz::Fail(kTarget, "cannot return to " + work);

  // A fresh tree per input: nothing the last input made or the program kept
  // can stand in for this one's.
  std::string pattern = work + "/tree-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) fuzz::Fail(kTarget, "mkdtemp failed");
  Tree tree;
  tree.root = pattern;
  tree.folders.push_back("");
  fuzz::ByteReader input(data, size);
  MakeEntries(input, tree, "", 1);

  const std::string cwd = Under(tree, tree.folders[input.Byte() % tree.folders.size()]);
  if (chdir(cwd.c_str()) != 0) fuzz::Fail(kTarget, "cannot enter " + cwd);
  DriveFolders mappings;
  for (const char letter : kMappedLetters) {
    const std::uint8_t choice = input.Byte();
    std::optional<std::string> folder;
    switch (choice % 6) {
      case 3:
        folder = Under(tree, tree.folders[input.Byte() % tree.folders.size()]);
        break;
      case 4:
        folder = tree.root + "/nowhere";
        break;
      case 5:
        if (!tree.files.empty()) folder = Under(tree, tree.files[input.Byte() % tree.files.size()]);
        break;
      default:
        break;
    }
    if (folder && (choice & 0x80) != 0) *folder += "/";
    mappings[letter - 'A'] = folder;
  }
  const std::string name = MakeName(input, tree);

  // A run's view of the tree, fresh for each input.
  mirvak::HostTree host_tree;
  host_tree.mappings = mappings;
  const std::optional<std::string> host = HostPathOf(host_tree, name);
  const Reference reference = Resolve(name, cwd, mappings);

  const std::string context = Describe(tree, cwd, mappings, name) + "\n  program " +
                              ShownPath(host) + "\n  reference " + ShownPath(reference.path);
  if (std::getenv("HOST_NAMES_SHOW") != nullptr) std::fprintf(stderr, "%s\n", context.c_str());
  if (host && reference.drive_name) {
    // Every `..` of a drive name is taken within the drive, so none is left
    // for the host to take above it.
    FUZZ_CHECK(kTarget, (Absolute(*host, cwd) + "/").find("/../") == std::string::npos,
               "a drive name's host path holds a `..` step" + context);
    if (reference.drive_folder) {
      const std::string drive = Lexical(*reference.drive_folder, cwd);
      const std::string lies = Lexical(*host, cwd);
      FUZZ_CHECK(kTarget, lies == drive || lies.starts_with(AsFolder(drive)),
                 "a drive name's host path leaves the drive's folder " + drive + context);
    }
  }
  FUZZ_CHECK(kTarget, host.has_value() == reference.path.has_value(),
             std::string(host ? "a name that names nothing got a host path"
                              : "a name with a host path got none") +
                 context);
  if (host) {
    FUZZ_CHECK(kTarget, Absolute(*host, cwd) == Absolute(*reference.path, cwd),
               "the host path is not the one the name means" + context);
  }

  if (chdir(work.c_str()) != 0) fuzz::Fail(kTarget, "cannot return to " + work);
  fuzz::RemovePath(tree.root);
  return 0;
}
