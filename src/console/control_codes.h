// The ASCII control characters that the program reads, writes or acts on.
#pragma once

#include <cstdint>

namespace mirvak {

enum ControlCode : std::uint8_t {
  kNul = 0,
  kBell = 7,
  kBackspace = 8,
  kTab = 9,
  kLineFeed = 10,
  kCarriageReturn = 13,  // what Enter types
  kCancel = 24,          // CAN: a terminal drops an escape sequence it is in the middle of
  kEndOfText = 26,       // Ctrl-Z: where DOS ends the readable part of a text file
  kEscape = 27,
  kDelete = 127,  // what most terminals send for Backspace
};

}  // namespace mirvak
