// mirvak: broadcasts one line from the BBS operator to every active node.
// It reads no environment variables of its own; kUsage below has the options.
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "broadcast/command_line.h"
#include "broadcast/driver.h"
#include "console/console.h"
#include "host/system_calls.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"

namespace {

// Printed both as the answer to --help and below the complaint of a usage error, so it has to read
// well in either place. Its limits are plain text kept in step by hand: the 65 characters repeat
// kFieldLength, and nodes end at 255 because a node number is one byte.
constexpr std::string_view kUsage =
    "Usage: mirvak [OPTION]... [MESSAGE...]\n"
    "Broadcasts one line to every active node of a multi-node BBS: shows how\n"
    "many nodes are active, takes the line (at most 65 characters) from the\n"
    "words after the options, else from the keyboard or as the first line of\n"
    "standard input, and appends it as one record to the message file of\n"
    "every active node.\n"
    "\n"
    "  -n, --dry-run   show what would be done, write nothing\n"
    "      --node N    send only to node N (1 to 255); repeat for more nodes\n"
    "  -h, --help      show this help and end\n"
    "  -V, --version   show the version and end\n"
    "  --              end the options: the words after it are the message\n"
    "\n"
    "Run it in the BBS's main folder, where it reads\n"
    "  mirvak.cfg    line 1 the sender's name, line 2 the prefix, then drive\n"
    "                mapping lines such as \"D: /srv/bbs-data\"\n"
    "  RENEGADE.DAT  the BBS's configuration, for its data folder\n"
    "and, in the data folder, MULTNODE.DAT (the nodes) and MESSAGE.<n> (one\n"
    "record appended to each active node's).\n"
    "\n"
    "Exit status: 0 sent to every active node (or, at the keyboard, nothing to\n"
    "send); 1 nothing sent (a script's empty message, no named node active);\n"
    "N when a BBS file could not be opened (the screen shows which) or after\n"
    "the report \"Runtime error N ...\" on standard error; 64 a usage error;\n"
    "128 + the signal when ended by one. A run that ends on a failure also\n"
    "writes a line naming the file and why to a standard error that is no\n"
    "terminal.\n"
    "\n"
    "See mirvak(1).\n";

// MIRVAK_VERSION must expand to a string literal, since it is joined to its neighbours at compile
// time.
constexpr std::string_view kVersion = "mirvak " MIRVAK_VERSION "\n";

// sysexits' EX_USAGE: a command line mirvak does not take.
constexpr int kUsageErrorStatus = 64;

// Writes `text` to `fd` and ends the run with `status`, before anything of
// the BBS or the terminal is touched.
[[noreturn]] void AnswerAndEnd(int fd, std::string_view text, int status) {
  using namespace mirvak;
  if (!SysWriteAll(fd, text.data(), text.size())) {
    SetSystemFailure(errno, fd == 1 ? "writing to standard output" : "writing to standard error");
  }
  // A failed write ends the run here with its own failure number, so --help into a full disk does
  // not report 0.
  CheckFailure();
  EndRun(status);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mirvak;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const Command command = ParseCommandLine(arguments);
  // AnswerAndEnd does not return, so the cases before kBroadcast need no break.
  switch (command.kind) {
    case Command::Kind::kHelp:
      AnswerAndEnd(1, kUsage, 0);
    case Command::Kind::kVersion:
      AnswerAndEnd(1, kVersion, 0);
    case Command::Kind::kUsageError:
      AnswerAndEnd(2, "mirvak: " + command.error + "\n" + std::string(kUsage), kUsageErrorStatus);
    case Command::Kind::kBroadcast:
      break;
  }
  // Handlers come before InitConsole switches the terminal to raw mode, so that a signal during
  // the switch can put the modes back.
  InstallSignalHandlers();
  // A message from the command line becomes the held keys, and descriptor 0 is then not switched
  // to raw mode. This must precede RunBroadcast, whose first ClearScreen uses the output made
  // here.
  InitConsole(0, 1, command.message);
  EndRun(RunBroadcast(command));
}
