#include "broadcast/bbs_files.h"

#include "broadcast/program_state.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"

namespace mirvak {

bool LoadBbsConfig() {
  RecordFile config;
  AssignRecordFile(config, ShortString("RENEGADE.DAT"));
  OpenRecordFile(config, kBbsConfigRecordSize);
  // Whatever kept it from opening, the caller shows its not-found screen.
  if (TakeFailure() != 0) return false;
  ReadRecord(config, BbsConfigRecord.data());
  CheckFailure();
  CloseRecordFile(config);
  CheckFailure();
  return true;
}

ShortString DataPath() {
  return ShortString::LoadFrom(BbsConfigRecord.data() + kDataPathOffset);
}

bool OpenNodeRoster() {
  ShortString name = DataPath();
  name.Append("MULTNODE.DAT");
  AssignRecordFile(NodeRoster, name);
  OpenRecordFile(NodeRoster, kNodeRecordSize);
  return TakeFailure() == 0;
}

void CountActiveNodes() {
  ActiveNodeCount = 0;
  for (std::uint64_t index = 0;; ++index) {
    SeekRecord(NodeRoster, index);
    if (IsFailurePending()) [[unlikely]]
      CheckFailure();
    // The end test is the read, from the roster read ahead (record_file.h);
    // of each record only the marker is looked at.
    const bool read = ReadRecordStartUnlessAtEnd(NodeRoster, NodeRecord.data(), kActiveMarkerSize);
    if (IsFailurePending()) [[unlikely]]
      CheckFailure();
    if (!read) return;
    // Only records with an 8-bit node number count, so the count cannot wrap.
    std::uint8_t count = ActiveNodeCount;
    const auto count_active = [&count](std::uint64_t at, std::uint16_t marker) {
      if (at < kMaxNodes && marker != 0) ++count;
    };
    count_active(index, ActiveMarker());
    // The records read ahead with this one, taken from there.
    index = TakeHeldRosterRecords(index + 1, count_active) - 1;
    ActiveNodeCount = count;
  }
}

std::uint32_t RosterSize() {
  const std::uint64_t records = RecordFileSize(NodeRoster);
  CheckFailure();
  return static_cast<std::uint32_t>(records);
}

}  // namespace mirvak
