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

#include <cstddef>
#include <cstdint>

#include "runtime/short_string.h"

namespace mirvak {

inline constexpr std::size_t kDataPathOffset = 5908;
inline constexpr std::uint32_t kMaxNodes = 255;

// Whether RENEGADE.DAT could be opened; on true its first record is read into
// BbsConfigRecord and the file closed. A failure after the open ends the run.
// On false, `open_failure` (when given) receives the failure number of the open.
bool LoadBbsConfig(int* open_failure = nullptr);

// DataPath, as BbsConfigRecord holds it.
ShortString DataPath();

// Whether DataPath + "MULTNODE.DAT" could be opened into NodeRoster. On
// false, `open_failure` (when given) receives the failure number of the open.
bool OpenNodeRoster(int* open_failure = nullptr);

// Reads the roster from its first record to its end and sets ActiveNodeCount.
void CountActiveNodes();

// The number of whole records in the roster (automatically checked).
std::uint32_t RosterSize();

// ActiveMarker of the record in NodeRecord.
std::uint16_t ActiveMarker();

}  // namespace mirvak
