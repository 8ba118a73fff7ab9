// The program's main sequence, run once from start-up to the end of the run.
#pragma once

#include "broadcast/command_line.h"

namespace mirvak {

// Runs the broadcast of `command` (its message, if any, already feeds the
// console's keys) from the first clear of the screen to the end; the exit
// status of a run that ends normally (README, Exit status).
int RunBroadcast(const Command& command = {});

}  // namespace mirvak
