#include "broadcast/bbs_files.h"

#include "broadcast/program_state.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"

namespace mirvak {

bool LoadBbsConfig(int* open_failure) {
  RecordFile config;
  AssignRecordFile(config, ShortString("RENEGADE.DAT"));
  OpenRecordFile(config, kBbsConfigRecordSize);
  // Whatever kept it from opening, the caller shows its not-found screen.
  const int failure = TakeFailure();
  if (open_failure != nullptr) *open_failure = failure;
  if (failure != 0) return false;
  ReadRecord(config, BbsConfigRecord.data());
  CheckFailure();
  CloseRecordFile(config);
  CheckFailure();
  return true;
}

ShortString DataPath() {
  return ShortString::LoadFrom(BbsConfigRecord.data() + kDataPathOffset);
}

bool OpenNodeRoster(int* open_failure) {
  ShortString name = DataPath();
  name.Append("MULTNODE.DAT");
  AssignRecordFile(NodeRoster, name);
  OpenRecordFile(NodeRoster, kNodeRecordSize);
  const int failure = TakeFailure();
  if (open_failure != nullptr) *open_failure = failure;
  return failure == 0;
}

void CountActiveNodes() {
  ActiveNodeCount = 0;
  for (std::uint64_t index = 0;; ++index) {
    SeekRecord(NodeRoster, index);
    CheckFailure();
    // The end test is the read (record_file.h).
    const bool read = ReadRecordUnlessAtEnd(NodeRoster, NodeRecord.data());
    CheckFailure();
    if (!read) return;
    // Only records with an 8-bit node number count, so the count cannot wrap.
    if (index < kMaxNodes && ActiveMarker() != 0) ++ActiveNodeCount;
  }
}

std::uint32_t RosterSize() {
  const std::uint64_t records = RecordFileSize(NodeRoster);
  CheckFailure();
  return static_cast<std::uint32_t>(records);
}

std::uint16_t ActiveMarker() {
  return static_cast<std::uint16_t>(NodeRecord[0] | (NodeRecord[1] << 8));
}

}  // namespace mirvak
