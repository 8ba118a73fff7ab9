// The PC console's key codes. A key that types a character gives its code
// (the control characters are in console/control_codes.h); any other key gives
// kExtendedKey followed by its scan code, one of those below.
#pragma once

#include <cstdint>

namespace mirvak {

inline constexpr std::uint8_t kExtendedKey = 0;

enum ScanCode : std::uint8_t {
  // The cursor and editing block, as the PC numbers it.
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
  kScanCtrlLeft = 115,
  kScanCtrlRight = 116,
  kScanCtrlEnd = 117,
  kScanCtrlPageDown = 118,
  kScanCtrlHome = 119,
  kScanCtrlPageUp = 132,
  kScanCtrlUp = 141,
  kScanCtrlDown = 145,

  // Every other extended key: function keys, Alt combinations, Shift-Tab and
  // the other modified keys. The field drops every extended key, so they need
  // no codes of their own. Not 0, which would read as no scan code at all.
  kScanOtherKey = 255,
};

}  // namespace mirvak
