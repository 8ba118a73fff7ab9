// Runs a command with its standard output on a pseudo-terminal of 80 x 25
// cells (TERM=xterm-256color, a UTF-8 locale) and its keys from a pipe.
//
// The program's own raw mode acts on its standard input, which is the pipe
// here: the terminal is put in raw mode beforehand, as the program would leave
// it, so that what it sends arrives unchanged.
#pragma once

#include <string>
#include <vector>

namespace mirvak::bench {

struct PtyRun {
  std::string output;    // every byte the command sent to the terminal
  int exit_status = -1;  // -1 when it did not exit normally
  double seconds = 0;    // from before the start to after the end, output read
};

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;

// `argv[0]` is looked up in PATH. The command runs in `cwd`; its standard
// error goes to `error_path`.
PtyRun RunUnderPty(const std::vector<std::string>& argv, const std::string& keys,
                   const std::string& cwd, const std::string& error_path = "/dev/null");

}  // namespace mirvak::bench
