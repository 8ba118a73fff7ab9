// mirvak: broadcasts one line from the BBS operator to every active node.
// It reads no environment of its own. Of its arguments only a first
// `--help` or `--version` means something; a BBS menu may pass arguments of
// its own, which are ignored.
#include <cerrno>
#include <cstring>
#include <string_view>

#include "broadcast/driver.h"
#include "console/console.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "runtime/signals.h"
#include "runtime/system_calls.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: mirvak [--help | --version]\n"
    "Broadcasts one line to every active node of a multi-node BBS: shows how\n"
    "many nodes are active, takes the line (at most 65 characters) from the\n"
    "keyboard, or as the first line of standard input, and appends it as one\n"
    "record to the message file of every active node.\n"
    "\n"
    "Run it in the BBS's main folder, where it reads\n"
    "  mirvak.cfg    line 1 the sender's name, line 2 the prefix, then drive\n"
    "                mapping lines such as \"D: /srv/bbs-data\"\n"
    "  RENEGADE.DAT  the BBS's configuration, for its data folder\n"
    "and, in the data folder, MULTNODE.DAT (the nodes) and MESSAGE.<n> (one\n"
    "record appended to each active node's).\n"
    "\n"
    "Exit status: 0 sent to every active node, or nothing to send; N when a\n"
    "BBS file could not be opened (the screen shows which) or after the report\n"
    "\"Runtime error N ...\" on standard error; 128 + the signal when ended by\n"
    "one. A run that ends on a failure also writes a line naming the file and\n"
    "why to a standard error that is no terminal.\n"
    "\n"
    "See mirvak(1).\n";

constexpr std::string_view kVersion = "mirvak " MIRVAK_VERSION "\n";

// Answers `--help` or `--version` and ends the run, before anything of the
// BBS or the terminal is touched; returns for any other argument.
void AnswerCommandLine(const char* argument) {
  using namespace mirvak;
  std::string_view answer;
  if (std::strcmp(argument, "--help") == 0) answer = kUsage;
  if (std::strcmp(argument, "--version") == 0) answer = kVersion;
  if (answer.empty()) return;
  if (!SysWriteAll(1, answer.data(), answer.size())) {
    SetSystemFailure(errno, "writing to standard output");
  }
  CheckFailure();
  EndRun(0);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirvak;
  if (argc > 1) AnswerCommandLine(argv[1]);
  InstallSignalHandlers();
  InitConsole(0, 1);
  EndRun(RunBroadcast());
}
