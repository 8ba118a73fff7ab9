// The two BBS files the program reads and never writes, extends, truncates or
// locks: RENEGADE.DAT, for DataPath (kDataPathOffset: its length byte, then
// its characters), and the roster MULTNODE.DAT, whose record i is node i + 1
// (README, "What it needs"). Node numbers are 8 bits wide, so only records 0
// to 254 are read and counted; RosterSize counts them all.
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

// Opens RENEGADE.DAT (as kSettings: it decides where the run writes), reads
// its first record into BbsConfigRecord and closes it. A failure after the
// open ends the run. The open's failure; number 0 when it opened.
Failure LoadBbsConfig(BroadcastRun& run);

// DataPath, as BbsConfigRecord holds it.
ShortString DataPath(const BroadcastRun& run);

// DataPath + `bare_name`, not cut: a name over 255 characters is never opened.
std::string DataFileName(const BroadcastRun& run, std::string_view bare_name);

// Opens DataPath + "MULTNODE.DAT" into NodeRoster; the data folder stays held
// in the run's host tree, for the message files. The open's failure; number 0
// when it opened.
Failure OpenNodeRoster(BroadcastRun& run);

// Record `index` of the roster as it stands now: its first two bytes (low
// byte first; not 0 for an active node), or nothing at the roster's end. A
// read that fails, or finds part of a record, ends the run with the report.
std::optional<std::uint16_t> ReadActiveMarker(BroadcastRun& run, std::uint64_t index);

// The active records among records 0 to 254; a roster whose size is no whole
// number of records is failure 100.
std::uint8_t CountActiveNodes(BroadcastRun& run);

// The number of whole records in the roster; a failure ends the run.
std::uint32_t RosterSize(BroadcastRun& run);

}  // namespace mirvak
