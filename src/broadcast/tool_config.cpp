#include "broadcast/tool_config.h"

#include "broadcast/program_state.h"
#include "runtime/failure.h"
#include "runtime/text_file.h"

namespace mirvak {

void LoadToolConfig() {
  TextFile config;
  AssignTextFile(config, ShortString(kToolConfigFileName));
  ResetTextFile(config);
  CheckFailure();
  ReadTextLine(config, SenderName);
  CheckFailure();
  ReadTextLine(config, SenderPrefix);
  CheckFailure();
  CloseTextFile(config);
  CheckFailure();
}

}  // namespace mirvak
