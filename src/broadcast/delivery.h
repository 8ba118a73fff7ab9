// The broadcast record and its delivery to the message file of every active
// node. The BBS owns those files and reads them; this program only appends
// whole records (a ShortString's stored form) to them or creates them.
#pragma once

#include <cstdint>
#include <string>

#include "broadcast/broadcast_run.h"

namespace mirvak {

// Sets BroadcastText: the first 255 characters of the bell, the header,
// SenderPrefix, a blank, SenderName, the separator, MessageText and "%LF".
void ComposeBroadcast(BroadcastRun& run);

// DataPath + "MESSAGE." + the node number, as long as it comes (a name over
// 255 characters is never opened: that node's delivery fails).
std::string MessageFileName(const BroadcastRun& run, std::uint8_t node);

// Composes the broadcast and appends it, as one record, to the message file
// of every active record with a node number, in roster order, reading the
// roster as it stands now. Each file is opened in the folder the roster was,
// by the identity rule, and one the walk creates gets the roster's read and
// write bits whatever the umask. A file that can be neither opened nor
// created gets its "Unable to Modify" line and the walk goes on: the result
// is then the first such open's failure number, and the line on standard
// error names every node not reached. A failed read, write or close ends the
// run with the failure report (a file the walk made and could not write is
// taken away). With --node only the nodes named get the record; one not
// active is named on standard error, and when none is, the result is
// kNothingSentStatus. 0 otherwise.
//
// With --dry-run nothing is written: the walk opens each file for appending
// as the run now is, creating none, and leaves its account for standard
// output (README), one line a node, such as
//   node 3: /srv/bbs/RG/DATA/MESSAGE.3: would be created, owner 1000, group 1000, mode 0664
// The result is then the failure number of the first file that could not be
// opened, else as above.
int SendBroadcast(BroadcastRun& run);

}  // namespace mirvak
