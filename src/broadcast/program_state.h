// The program's state: process-wide variables that live for the whole run and
// are filled in the order the driver runs.
#pragma once

#include <cstdint>

#include "runtime/short_string.h"

namespace mirvak {

extern ShortString SenderName;    // line 1 of mirvak.cfg
extern ShortString SenderPrefix;  // line 2 of mirvak.cfg

}  // namespace mirvak
