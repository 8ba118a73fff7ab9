// The program's main sequence, run once from start-up to the end of the run.
#pragma once

namespace mirvak {

// Runs the broadcast from the first clear of the screen to the end; returns
// the exit code of a run that ends normally.
int RunBroadcast();

}  // namespace mirvak
