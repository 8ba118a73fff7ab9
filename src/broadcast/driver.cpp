#include "broadcast/driver.h"

#include "broadcast/tool_config.h"
#include "console/console.h"
#include "runtime/record_file.h"

namespace mirvak {

int RunBroadcast() {
  // Every record file of the run is opened for reading and writing, sharing
  // with the BBS's own processes.
  RecordFileOpenMode = kOpenReadWriteDenyNone;
  ClearScreen();
  LoadToolConfig();
  return 0;
}

}  // namespace mirvak
