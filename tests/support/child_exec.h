// What a forked child of a test does between fork and exec. Only
// async-signal-safe calls: the test process may have had threads.
#pragma once

namespace mirvak::e2e {

// Writes all of `text`, as far as the descriptor takes it.
void WriteAllInChild(int fd, const char* text);

// Closes every descriptor from 3 on, gives every signal its default action
// and unblocks them all, so that nothing of the test process reaches the
// program; a program expects the signals' own defaults.
void ResetForExec();

}  // namespace mirvak::e2e
