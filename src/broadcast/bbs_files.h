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
// from index 255 on are neither read, counted nor delivered to, but the
// roster's size counts them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "broadcast/broadcast_run.h"
#include "runtime/failure.h"
#include "runtime/short_string.h"

namespace mirvak {

inline constexpr std::size_t kDataPathOffset = 5908;
inline constexpr std::uint32_t kMaxNodes = 255;

// Opens RENEGADE.DAT (a regular file, by the identity rule as a file that
// decides where the run writes: run_identity.h), reads its first record into
// BbsConfigRecord and closes it. A failure after the open ends the run. The
// open's failure, its text too; number 0 when it opened.
Failure LoadBbsConfig(BroadcastRun& run);

// DataPath, as BbsConfigRecord holds it.
ShortString DataPath(const BroadcastRun& run);

// DataPath + `bare_name`, as long as it comes: a name over 255 characters is
// never opened (record_file.h).
std::string DataFileName(const BroadcastRun& run, std::string_view bare_name);

// Opens DataPath + "MULTNODE.DAT" into NodeRoster (a regular file, by the
// identity rule). The data folder stays held in the run's host tree, and the
// message files are opened in it. The open's failure, its text too; number 0
// when it opened.
Failure OpenNodeRoster(BroadcastRun& run);

// Reads record `index` of the roster as it stands now: its ActiveMarker, or
// nothing at the roster's end. A read that fails, or finds part of a record
// (failure 100), ends the run with the failure report. The count and the
// delivery walk both read the roster through it.
std::optional<std::uint16_t> ReadActiveMarker(BroadcastRun& run, std::uint64_t index);

// The active records among the roster's records 0 to 254 (those it has); a
// roster whose size is no whole number of records is failure 100.
std::uint8_t CountActiveNodes(BroadcastRun& run);

// The number of whole records in the roster (automatically checked).
std::uint32_t RosterSize(BroadcastRun& run);

}  // namespace mirvak
