// A dry run: everything up to the delivery, then an account of what the
// delivery would do, with nothing written. A sysop checks an installation
// with it without sending to the callers on it.
#pragma once

#include <cstdint>
#include <vector>

#include "broadcast/broadcast_run.h"

namespace mirvak {

// Walks the roster as the delivery would (WalkRoster), opening each message
// file for appending as the run now is, creating none, and leaves for the
// end of the run, on standard output:
//   dry run: nothing was written
//   data folder: /srv/bbs/RG/DATA/ (DataPath "C:\RG\DATA\", drive C: worked out as /srv/bbs/)
//   node 1: /srv/bbs/RG/DATA/MESSAGE.1: would be appended to
//   node 3: /srv/bbs/RG/DATA/MESSAGE.3: would be created, owner 1000, group 1000, mode 0664
//   node 4: /srv/bbs/RG/DATA/MESSAGE.4: could not be opened: Permission denied
// and, on standard error, each line of mirvak.cfg that is no drive mapping.
// `first_failure` gets the failure number of the first file that could not
// be opened (0 when every one could); the nodes walked are returned.
std::vector<std::uint8_t> DryRun(BroadcastRun& run, int& first_failure);

}  // namespace mirvak
