#include "broadcast/tool_config.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "broadcast/broadcast_run.h"
#include "host/dos_name.h"
#include "runtime/failure.h"
#include "host/host_file_names.h"
#include "runtime/text_file.h"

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

void LoadToolConfig(BroadcastRun& run) {
  TextFile config;
  // In any case, as the BBS's own files are found: DOS makes MIRVAK.CFG of it.
  AssignTextFile(config, ShortString(kToolConfigFileName));
  OpenTextFileToRead(config, run.host_tree);
  CheckFailure();
  ReadTextLine(config, run.SenderName);
  CheckFailure();
  ReadTextLine(config, run.SenderPrefix);
  CheckFailure();
  // A NUL is no text: a sparse or binary file's mapping lines end there.
  EndTextAtNul(config);
  run.host_tree.mappings = {};
  run.unmapped_lines.clear();
  ShortString line;
  for (int number = 3; !TextFileAtEnd(config); ++number) {
    ReadTextLine(config, line);
    CheckFailure();
    const bool blank = line.view().find_first_not_of(" \t") == std::string_view::npos;
    if (!TakeMappingLine(line.view(), run.host_tree.mappings) && !blank &&
        run.unmapped_lines.size() < kMostUnmappedLines) {
      run.unmapped_lines.push_back({number, std::string(line.view())});
    }
  }
  CheckFailure();
  CloseTextFile(config);
  CheckFailure();
}

}  // namespace mirvak
