// The broadcast record and its delivery to the message file of every active
// node.
//
// MESSAGE.<n>, in the data folder: records back to back, no header, no
// trailer; each is one length byte L (0 to 255) and L characters of code page
// 437, the stored form of a ShortString. The BBS owns these files and reads
// them; this program only appends whole records to them or creates them.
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

// Composes the broadcast and walks the roster as it stands now, appending
// BroadcastText as one record to the message file of every active record
// with a node number, in record order, creating the files that do not
// exist. A file that can be neither opened nor created gets the line
// "Unable to Modify MESSAGE.<n>!!" and the walk goes on to the next node;
// the result is then the first such open's failure number, and the line on
// standard error names every node not reached and why. 0 when every active
// node got the record. A failed read, write or close ends the run with the
// failure report (a file the walk made and could not write is taken away).
// Every message file is opened in the data folder the roster was opened
// in, by the identity rule (run_identity.h), and one the walk creates gets
// the roster's read and write bits, whatever the umask.
// With the command line's --node, only the nodes it names get the record; a
// named node that is not active is named on standard error, and when none
// is, nothing is sent and the result is kNothingSentStatus.
//
// With --dry-run, nothing is written: the walk opens each message file for
// appending as the run now is, creating none, and leaves for the end of the
// run, on standard output:
//   dry run: nothing was written
//   data folder: /srv/bbs/RG/DATA/ (DataPath "C:\RG\DATA\", drive C: worked out as /srv/bbs/)
//   node 1: /srv/bbs/RG/DATA/MESSAGE.1: would be appended to
//   node 3: /srv/bbs/RG/DATA/MESSAGE.3: would be created, owner 1000, group 1000, mode 0664
//   node 4: /srv/bbs/RG/DATA/MESSAGE.4: could not be opened: Permission denied
// and, on standard error, each line of mirvak.cfg that is no drive mapping.
// The result is then the failure number of the first file that could not be
// opened, else as above. A sysop checks an installation with it without
// sending to the callers on it.
int SendBroadcast(BroadcastRun& run);

}  // namespace mirvak
