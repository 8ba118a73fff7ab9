// Turns the bytes a terminal sends for key presses into the PC console's key
// codes: a character code, or 0 followed by a scan code for an extended key.
// A pure function, so every terminal's sequences can be table-tested.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirvak {

struct DecodedKey {
  enum class Kind {
    kNeedMore,  // the bytes so far are the start of a sequence: wait for more
    kKey,       // one key: `code`, and `scan_code` when `code` is 0
    kDropped,   // `consumed` bytes that make no key (unknown sequence, unmappable text)
  };
  Kind kind = Kind::kNeedMore;
  std::size_t consumed = 0;
  std::uint8_t code = 0;
  std::uint8_t scan_code = 0;
};

// Decodes the first key in bytes[0..count). The cursor and editing keys, alone
// or with Ctrl, give their PC scan codes; every other extended key, Alt with a
// key (ESC followed by another byte in the same buffer) among them, gives
// kScanOtherKey. ESC ESC is one Escape key, the second ESC starting afresh.
// Text beyond ASCII is UTF-8, taken as its code page 437 character; the
// pictures of the control codes are not typed as keys. The first key's bytes
// are never exceeded, and a result other than kNeedMore always consumes.
//
// `more_may_follow` is false once the short wait after an incomplete sequence
// has passed (or input ended): a lone Escape is then the Escape key (27), and
// an incomplete sequence is decoded or dropped as it stands (ESC [ and ESC O
// alone are Alt+[ and Alt+O), so kNeedMore then comes only for count 0.
DecodedKey DecodeKey(const unsigned char* bytes, std::size_t count, bool more_may_follow);

}  // namespace mirvak
