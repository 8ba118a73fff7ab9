// DOSBox run headless over a few DOS commands, with host folders mounted as
// its drives, so that a test can let DOS itself make and read the files of a
// BBS: the names it gives them on the host and the bytes it reads back.
//
// A run that hangs (DOSBox waits at its prompt for ever when its commands do
// not end with `exit`) is killed with SIGKILL after the limit; DOSBox does
// not reliably end on SIGTERM.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace mirvak::e2e {

// A safety net only: a run takes under a second on an idle machine, most of
// it the emulator's own start.
inline constexpr std::chrono::seconds kDosBoxLimit{60};

// The dosbox program in /usr/local/bin, /usr/bin or /bin; empty when it is
// not installed.
std::string FindDosBox();

struct DosBoxRun {
  // Host folders mounted as drives, by upper-case letter: {'C', "/tmp/x/c"}.
  std::map<char, std::string> drives;
  // The [autoexec] lines after the mounts; `exit` is added after them.
  std::vector<std::string> commands;
  // DOSBox's configuration file, what it prints and its HOME go here, so
  // that runs side by side share nothing.
  std::string work_folder;
  std::chrono::seconds limit = kDosBoxLimit;
};

struct DosBoxEnd {
  bool exited = false;  // ended by itself; exit_status valid
  int exit_status = -1;
  bool killed = false;  // still running at the limit: killed with SIGKILL
  std::string problem;  // why it could not be run; empty when it was
  std::string output;   // what DOSBox wrote to its standard output and error
};

// Runs DOSBox (`program`, as FindDosBox gives it) over `run` and waits for
// its end.
DosBoxEnd RunDosBox(const std::string& program, const DosBoxRun& run);

// Whether the run ended by itself with status 0.
bool EndedCleanly(const DosBoxEnd& end);

// "exited with status 0", "killed with SIGKILL after 60 s", ..., then what
// DOSBox printed, for messages.
std::string Describe(const DosBoxEnd& end, const DosBoxRun& run);

}  // namespace mirvak::e2e
