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
#include "tree_support.h"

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

// The reference reading of a name and the comparison's path forms are in
// tree_support.h, shared with bbs_records.
using mirvak::fuzz::Absolute;
using mirvak::fuzz::AsFolder;
using mirvak::fuzz::Lexical;
using mirvak::fuzz::Reference;
using mirvak::fuzz::Resolve;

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
  const std::string& work = fuzz::EnterWorkFolder();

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
