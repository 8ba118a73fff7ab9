// Whether a descriptor is a terminal, one way for the console and the failure report.
#pragma once

#include <termios.h>

#include "host/system_calls.h"

namespace mirvak {

// Whether `fd`'s modes can be read: a terminal whose modes cannot be read is
// no terminal, as isatty() has it.
inline bool IsTerminal(int fd) {
  struct termios modes {};
  return SysTcgetattr(fd, &modes) == 0;
}

}  // namespace mirvak
