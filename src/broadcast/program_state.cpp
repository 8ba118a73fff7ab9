/*
 * Gives the broadcast state static storage, lasting until the process ends.
 */
#include "broadcast/program_state.h"

namespace mirvak {

ShortString SenderName;
ShortString SenderPrefix;
std::array<unsigned char, kBbsConfigRecordSize> BbsConfigRecord{};
RecordFile NodeRoster;
std::array<unsigned char, kNodeRecordSize> NodeRecord{};
// Eight bits wide: adding one to 255 wraps to 0.
std::uint8_t ActiveNodeCount = 0;
ShortString MessageText;
ShortString BroadcastText;

}  // namespace mirvak
