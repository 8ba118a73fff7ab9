#include "broadcast/bbs_files.h"

#include <string>
#include <utility>

#include "broadcast/broadcast_run.h"
#include "host/host_file_names.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"

namespace mirvak {
bool LoadBbsConfig(BroadcastRun& run, Failure* open_failure) {
  RecordFile config{
      .name = "RENEGADE.DAT", .record_size = kBbsConfigRecordSize, .use = FileUse::kSettings};
  OpenRecordFile(config, run.host_tree);
  // Whatever kept it from opening, the caller shows its not-found screen.
  Failure failure = TakePendingFailure();
  const bool opened = failure.number == 0;
  if (open_failure != nullptr) *open_failure = std::move(failure);
  if (!opened) return false;
  ReadRecord(config, run.BbsConfigRecord.data());
  CheckFailure();
  CloseRecordFile(config);
  CheckFailure();
  return true;
}

ShortString DataPath(const BroadcastRun& run) {
  return ShortString::LoadFrom(run.BbsConfigRecord.data() + kDataPathOffset);
}

std::string DataFileName(const BroadcastRun& run, std::string_view bare_name) {
  std::string name(DataPath(run).view());
  return name.append(bare_name);
}

bool OpenNodeRoster(BroadcastRun& run, Failure* open_failure) {
  run.NodeRoster = {.name = DataFileName(run, "MULTNODE.DAT"), .record_size = kNodeRecordSize};
  OpenRecordFile(run.NodeRoster, run.host_tree);
  Failure failure = TakePendingFailure();
  const bool opened = failure.number == 0;
  if (open_failure != nullptr) *open_failure = std::move(failure);
  return opened;
}

bool ReadNodeRecord(BroadcastRun& run, std::uint64_t index) {
  SeekRecord(run.NodeRoster, index);
  // The end test is the read (record_file.h), and its failure is checked
  // right after it, on the last pass too.
  const bool read = ReadRecordUnlessAtEnd(run.NodeRoster, run.NodeRecord.data());
  CheckFailure();
  return read;
}

void CountActiveNodes(BroadcastRun& run) {
  run.ActiveNodeCount = 0;
  // Only records with an 8-bit node number are nodes, so the count cannot
  // wrap, and a roster of millions of records costs what 255 do.
  for (std::uint64_t index = 0; index < kMaxNodes && ReadNodeRecord(run, index); ++index) {
    if (ActiveMarker(run) != 0) ++run.ActiveNodeCount;
  }
  // A roster that ends inside a record past the nodes is as short a read.
  if (EndsInPartialRecord(run.NodeRoster)) FailShortRead(run.NodeRoster);
  CheckFailure();
}

std::uint32_t RosterSize(BroadcastRun& run) {
  const std::uint64_t records = RecordFileSize(run.NodeRoster);
  CheckFailure();
  return static_cast<std::uint32_t>(records);
}

std::uint16_t ActiveMarker(const BroadcastRun& run) {
  return static_cast<std::uint16_t>(run.NodeRecord[0] | (run.NodeRecord[1] << 8));
}

}  // namespace mirvak
