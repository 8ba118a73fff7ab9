// The program's state: process-wide variables that live for the whole run and
// are filled in the order the driver runs.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/record_file.h"
#include "runtime/short_string.h"

namespace mirvak {

inline constexpr std::uint32_t kBbsConfigRecordSize = 9471;
inline constexpr std::uint32_t kNodeRecordSize = 198;

extern ShortString SenderName;    // line 1 of mirvak.cfg
extern ShortString SenderPrefix;  // line 2 of mirvak.cfg
// Its mapping lines are DriveMappings (host_file_names.h).
// The first record of RENEGADE.DAT; DataPath lives inside it (bbs_files.h).
extern std::array<unsigned char, kBbsConfigRecordSize> BbsConfigRecord;
// MULTNODE.DAT, open from OpenNodeRoster to the end of the process.
extern RecordFile NodeRoster;
// The roster's one record buffer, shared by the count and the delivery walk.
extern std::array<unsigned char, kNodeRecordSize> NodeRecord;
extern std::uint8_t ActiveNodeCount;
extern ShortString MessageText;    // the typed line, at most 65 characters
extern ShortString BroadcastText;  // the record appended to every active node

}  // namespace mirvak
