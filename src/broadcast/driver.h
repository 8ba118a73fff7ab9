// The program's main sequence, run once from start-up to the end of the run.
#pragma once

namespace mirvak {

// Runs the broadcast from the first clear of the screen to the end; returns
// the exit code of a run that ends normally: 0 when the broadcast went to
// every active node or there was nothing to send, and the failure number of
// the open when RENEGADE.DAT or MULTNODE.DAT cannot be opened.
int RunBroadcast();

}  // namespace mirvak
