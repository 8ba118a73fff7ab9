// Every test of every binary starts with no failure pending: the register is
// the run's one process-wide state a test can leave behind.
#pragma once

namespace mirvak::testing {

// How many tests have started with the register cleared: a check that the
// listener is linked in and registered.
int FreshStarts();

}  // namespace mirvak::testing
