// The broadcast run's state, filled in the order the driver runs. The driver
// owns the one value of a run and passes it by reference: nothing here is
// reached by a signal handler or outlives the run, so it is no global.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "broadcast/command_line.h"
#include "host/host_file_names.h"
#include "runtime/record_file.h"
#include "runtime/short_string.h"

namespace mirvak {

inline constexpr std::uint32_t kBbsConfigRecordSize = 9471;
inline constexpr std::uint32_t kNodeRecordSize = 198;

struct BroadcastRun {
  Command command;           // the command line's options
  ShortString SenderName;    // line 1 of mirvak.cfg
  ShortString SenderPrefix;  // line 2 of mirvak.cfg
  // Lines of mirvak.cfg after the second that are neither blank nor a drive
  // mapping, by number (the first 16), for a dry run to name.
  std::vector<std::pair<int, std::string>> unmapped_lines;
  // The BBS's names found on the host, with mirvak.cfg's mapping lines.
  HostTree host_tree;
  // The first record of RENEGADE.DAT; DataPath lives inside it (bbs_files.h).
  std::array<unsigned char, kBbsConfigRecordSize> BbsConfigRecord{};
  RecordFile NodeRoster;      // MULTNODE.DAT, open from OpenNodeRoster to the end
  ShortString MessageText;    // the typed line, at most 65 characters
  ShortString BroadcastText;  // the record appended to every active node
};

}  // namespace mirvak
