// The reference reading of how a BBS name becomes a host path, for the
// targets that look names up (host_names, bbs_records): written from the
// rules (README.md, "How the BBS's names are found"; host_file_names.h) with
// plain POSIX calls, so that it judges the program's lookup rather than
// repeats it. It reads the tree as it stands when called.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host_file_names.h"

namespace mirvak::fuzz {

struct Reference {
  // The host path the name means; nothing when it names nothing.
  std::optional<std::string> path;
  bool drive_name = false;
  // The folder a drive name's path must not leave, when it does not hang on
  // the inference (a mapped drive, or an unmapped drive's current folder):
  // an inferred root is checked by the comparison itself.
  std::optional<std::string> drive_folder;
};

// What `name` means from the current directory `cwd` (absolute, no trailing
// `/`) with the drive `mappings`.
Reference Resolve(std::string_view name, const std::string& cwd,
                  const mirvak::DriveFolders& mappings);

// The path as a folder's, ending in `/`.
std::string AsFolder(std::string path);

// Absolute, no repeated `/`, no `.` step; a trailing `/` (or `/.`) kept, as
// it makes the path a folder's. An empty result stands for the current
// directory, as an empty FoundFolders path does.
std::string Absolute(const std::string& path, const std::string& cwd);

// Absolute with `..` taken lexically too: where the path lies as text.
std::string Lexical(const std::string& path, const std::string& cwd);

}  // namespace mirvak::fuzz
