#include "broadcast/bbs_files.h"

#include <array>
#include <optional>
#include <string>

#include "broadcast/broadcast_run.h"
#include "host/host_file_names.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"

namespace mirvak {
Failure LoadBbsConfig(BroadcastRun& run) {
  RecordFile config{
      .name = "RENEGADE.DAT", .record_size = kBbsConfigRecordSize, .use = FileUse::kSettings};
  OpenRecordFile(config, run.host_tree);
  // Whatever kept it from opening, the caller shows its not-found screen.
  Failure failure = TakePendingFailure();
  if (failure.number != 0) return failure;
  if (!ReadRecord(config, 0, run.BbsConfigRecord.data())) FailShortRead(config);
  CheckFailure();
  CloseRecordFile(config);
  CheckFailure();
  return {};
}

ShortString DataPath(const BroadcastRun& run) {
  return ShortString::LoadFrom(run.BbsConfigRecord.data() + kDataPathOffset);
}

std::string DataFileName(const BroadcastRun& run, std::string_view bare_name) {
  std::string name(DataPath(run).view());
  return name.append(bare_name);
}

Failure OpenNodeRoster(BroadcastRun& run) {
  run.NodeRoster = {.name = DataFileName(run, "MULTNODE.DAT"), .record_size = kNodeRecordSize};
  OpenRecordFile(run.NodeRoster, run.host_tree);
  return TakePendingFailure();
}

std::optional<std::uint16_t> ReadActiveMarker(BroadcastRun& run, std::uint64_t index) {
  std::array<unsigned char, kNodeRecordSize> record{};
  // The end test is the read, and its failure is checked right after it, on
  // the last pass too.
  const bool read = ReadRecord(run.NodeRoster, index, record.data());
  CheckFailure();
  if (!read) return std::nullopt;
  return static_cast<std::uint16_t>(record[0] | (record[1] << 8));
}

std::uint8_t CountActiveNodes(BroadcastRun& run) {
  std::uint8_t active = 0;
  // Only records with an 8-bit node number are nodes, so the count cannot
  // wrap, and a roster of millions of records costs what 255 do.
  for (std::uint64_t index = 0; index < kMaxNodes; ++index) {
    const std::optional<std::uint16_t> marker = ReadActiveMarker(run, index);
    if (!marker) break;
    if (*marker != 0) ++active;
  }
  // A roster that ends inside a record past the nodes is as short a read.
  if (FileSize(run.NodeRoster) % kNodeRecordSize != 0) FailShortRead(run.NodeRoster);
  CheckFailure();
  return active;
}

std::uint32_t RosterSize(BroadcastRun& run) {
  const std::uint64_t records = FileSize(run.NodeRoster) / kNodeRecordSize;
  CheckFailure();
  return static_cast<std::uint32_t>(records);
}

}  // namespace mirvak
