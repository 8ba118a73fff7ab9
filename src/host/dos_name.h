// A BBS name taken apart as DOS reads it, without touching the disk. The
// host tree (host_file_names.h) then finds the host file it means.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mirvak {

inline constexpr std::size_t kDriveCount = 26;

// The drive `text` begins with, a letter of either case and `:` (0 for A:);
// nothing otherwise. Names and mirvak.cfg's mapping lines both use it.
std::optional<std::size_t> ParseDrive(std::string_view text);

struct DosName {
  // Its drive (0 for A:), or none: a host name, taken as it stands.
  std::optional<std::size_t> drive;
  // A separator follows the drive, or begins a name without one.
  bool from_root = false;
  // The parts before the last separator, empty ones dropped. From a drive's
  // root, `.` and `..` are already taken as DOS takes them; a name relative
  // to a drive's current folder keeps them, as their meaning depends on it.
  std::vector<std::string_view> folders;
  // What follows the last separator, or the drive's colon when none does.
  // Within a drive a last `.` or `..` is a folder step: it is among the
  // folders, and the last part is empty (the name is the folder reached).
  std::string_view last_part;
  // A host path would end at the NUL and so name another file: it names none.
  bool holds_nul = false;
};

// The parts are views into `name`.
DosName ParseDosName(std::string_view name);

// `.` is the folder itself, and `..` at the first folder's level stays
// there: no step leaves the folder `folders` start from.
std::vector<std::string_view> WithinDrive(const std::vector<std::string_view>& folders);

bool HasDotFolder(const std::vector<std::string_view>& folders);

// The parts of `path` between separators (`\` or `/`), empty ones dropped.
void AppendFolders(std::string_view path, std::vector<std::string_view>& folders);

}  // namespace mirvak
