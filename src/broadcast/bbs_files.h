// The two BBS files the program reads (it never writes, extends, truncates or
// locks them).
//
// RENEGADE.DAT, in the current directory: fixed records of 9471 bytes; only
// the first is read, and of it only DataPath:
//   offset 5908   1 byte    D, the length of DataPath (0 to 255)
//   offset 5909   D bytes   DataPath, code page 437
// DataPath names the BBS data folder and is used as a plain prefix: file names
// are formed by appending a bare name, with no separator added.
//
// MULTNODE.DAT, in the data folder: one 198-byte record per node, no header;
// the record at index i is node i + 1:
//   offset 0      2 bytes   ActiveMarker, unsigned, low byte first; not 0 = active
//   offset 2      196 bytes not used here
// Node numbers are 8 bits wide, so only records 0 to 254 are nodes; records
// from index 255 on are read but neither counted nor delivered to.
#pragma once

#include <cstdint>
#include <cstring>

#include "broadcast/program_state.h"
#include "runtime/short_string.h"

namespace mirvak {

inline constexpr std::size_t kDataPathOffset = 5908;
inline constexpr std::uint32_t kMaxNodes = 255;
// The bytes of a roster record the walks look at: ActiveMarker's.
inline constexpr std::size_t kActiveMarkerSize = 2;

// Whether RENEGADE.DAT could be opened; on true its first record is read into
// BbsConfigRecord and the file closed. A failure after the open ends the run.
bool LoadBbsConfig();

// DataPath, as BbsConfigRecord holds it.
ShortString DataPath();

// Whether DataPath + "MULTNODE.DAT" could be opened into NodeRoster.
bool OpenNodeRoster();

// Reads the roster from its first record to its end and sets ActiveNodeCount.
void CountActiveNodes();

// The number of whole records in the roster (automatically checked).
std::uint32_t RosterSize();

// ActiveMarker of the roster record at `record`.
inline std::uint16_t ActiveMarkerAt(const unsigned char* record) {
  return static_cast<std::uint16_t>(record[0] | (record[1] << 8));
}
// ActiveMarker of the record in NodeRecord.
inline std::uint16_t ActiveMarker() {
  return ActiveMarkerAt(NodeRecord.data());
}
// Takes the roster records its read-ahead holds past the position, as a walk
// that read each would, and hands `visit` each one's index (from
// `next_index` on) and ActiveMarker; NodeRecord ends with the last one's. The
// index after the last is returned.
template <typename Visit>
std::uint64_t TakeHeldRosterRecords(std::uint64_t next_index, Visit visit) {
  const std::size_t held = HeldRecordCount(NodeRoster);
  if (held == 0) return next_index;
  const unsigned char* record = HeldRecords(NodeRoster);
  const std::size_t size = NodeRoster.record_size;
  for (std::size_t i = 0; i < held; ++i, record += size)
    visit(next_index + i, ActiveMarkerAt(record));
  std::memcpy(NodeRecord.data(), record - size, kActiveMarkerSize);
  SkipHeldRecords(NodeRoster, held);
  return next_index + held;
}

}  // namespace mirvak
