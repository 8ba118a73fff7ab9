#include "broadcast/tool_config.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast/broadcast_run.h"
#include "console/control_codes.h"
#include "host/dos_name.h"
#include "host/host_file_names.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "runtime/short_string.h"

namespace mirvak {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Maps the drive a mapping line names, unless an earlier line mapped it; any
// other line is no mapping and changes nothing. Whether it was a mapping.
bool TakeMappingLine(std::string_view line, DriveFolders& mappings) {
  const std::optional<std::size_t> drive = ParseDrive(line);
  if (!drive) return false;
  std::size_t folder = 2;
  while (folder < line.size() && IsBlank(line[folder])) ++folder;
  if (folder == 2 || folder == line.size() || line[folder] != '/') return false;
  // Blanks an editor left at the end of the line are no part of the folder.
  std::size_t end = line.size();
  while (IsBlank(line[end - 1])) --end;
  if (!mappings[*drive]) mappings[*drive] = std::string(line.substr(folder, end - folder));
  return true;
}

// A dry run names the lines that look meant and are no mapping: a sysop's
// `D: ../RG` or `mount d /srv/x` would otherwise pass without a word.
constexpr std::size_t kMostUnmappedLines = 16;

}  // namespace

std::vector<std::string_view> SplitTextLines(std::string_view text) {
  // Byte 26 ends the readable text, as on DOS.
  text = text.substr(0, text.find(static_cast<char>(kEndOfText)));
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    lines.push_back(text.substr(at, std::min(end - at, kShortStringCapacity)));
    if (end == text.size()) break;
    at = end + 1;
    if (text[end] == kCarriageReturn && at < text.size() && text[at] == kLineFeed) ++at;
    // A NUL is no text: a sparse or binary file's mapping lines end there.
    if (lines.size() == 2) text = text.substr(0, text.find('\0', at));
  }
  return lines;
}

void LoadToolConfig(BroadcastRun& run) {
  // In any case, as the BBS's own files are found: DOS makes MIRVAK.CFG of it.
  RecordFile config{.name = kToolConfigFileName,
                    .access = FileAccess::kRead,
                    .use = FileUse::kSettings,
                    .bbs_name = false};
  OpenRecordFile(config, run.host_tree);
  CheckFailure();
  const std::string text = ReadFileStart(config, kToolConfigBound);
  CheckFailure();
  CloseRecordFile(config);
  CheckFailure();
  const std::vector<std::string_view> lines = SplitTextLines(text);
  run.SenderName = ShortString(lines.size() > 0 ? lines[0] : "");
  run.SenderPrefix = ShortString(lines.size() > 1 ? lines[1] : "");
  run.host_tree.mappings = {};
  run.unmapped_lines.clear();
  for (std::size_t index = 2; index < lines.size(); ++index) {
    const std::string_view line = lines[index];
    const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    if (!TakeMappingLine(line, run.host_tree.mappings) && !blank &&
        run.unmapped_lines.size() < kMostUnmappedLines) {
      run.unmapped_lines.push_back({static_cast<int>(index + 1), std::string(line)});
    }
  }
}

}  // namespace mirvak
