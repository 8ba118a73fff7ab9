// mirvak: broadcasts one line from the BBS operator to every active node.
// It takes no arguments and reads no environment of its own; whatever stands
// on the command line is ignored.
#include "broadcast/driver.h"
#include "console/console.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "runtime/signals.h"

int main() {
  using namespace mirvak;
  SetFailure(0);
  InstallSignalHandlers();
  InitConsole(0, 1);
  EndRun(RunBroadcast());
}
