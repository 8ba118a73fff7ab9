// The program's main sequence, run once from start-up to the end of the run.
#pragma once

#include "broadcast/command_line.h"

namespace mirvak {

// Runs the broadcast of `command` (its message, if any, already feeds the
// console's keys) from the first clear of the screen to the end. Returns the
// exit code of a run that ends normally: 0 when the broadcast went to
// every active node or the sysop sent nothing, NothingSentStatus's for keys
// from a script that held no message, and the failure number of the open
// when RENEGADE.DAT, MULTNODE.DAT or a message file cannot be opened.
int RunBroadcast(const Command& command = {});

}  // namespace mirvak
