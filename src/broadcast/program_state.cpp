#include "broadcast/program_state.h"

namespace mirvak {

ShortString SenderName;
ShortString SenderPrefix;

}  // namespace mirvak
