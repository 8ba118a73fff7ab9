#include "host/dos_name.h"

#include <algorithm>

namespace mirvak {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsDotStep(std::string_view part) {
  return part == "." || part == "..";
}

}  // namespace

std::optional<std::size_t> ParseDrive(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return std::nullopt;
  const char letter = text[0];
  if (letter >= 'A' && letter <= 'Z') return static_cast<std::size_t>(letter - 'A');
  if (letter >= 'a' && letter <= 'z') return static_cast<std::size_t>(letter - 'a');
  return std::nullopt;
}

void AppendFolders(std::string_view path, std::vector<std::string_view>& folders) {
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > at) folders.push_back(path.substr(at, end - at));
    at = end + 1;
  }
}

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

bool HasDotFolder(const std::vector<std::string_view>& folders) {
  return std::any_of(folders.begin(), folders.end(), IsDotStep);
}

DosName ParseDosName(std::string_view name) {
  DosName parts;
  parts.holds_nul = name.find('\0') != std::string_view::npos;
  parts.drive = ParseDrive(name);
  const std::string_view rest = parts.drive ? name.substr(2) : name;
  parts.from_root = !rest.empty() && IsSeparator(rest.front());
  std::size_t last = rest.size();
  while (last > 0 && !IsSeparator(rest[last - 1])) --last;
  AppendFolders(rest.substr(0, last), parts.folders);
  parts.last_part = rest.substr(last);
  if (!parts.drive) return parts;
  if (IsDotStep(parts.last_part)) {
    parts.folders.push_back(parts.last_part);
    parts.last_part = {};
  }
  if (parts.from_root) parts.folders = WithinDrive(parts.folders);
  return parts;
}

}  // namespace mirvak
