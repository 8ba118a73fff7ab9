// Key input of every kind a terminal sends, built piece by piece from the
// fuzzer's bytes, each piece with the keys the decoder must make of it. The
// keys come from the PC key table written out here and the decoder's table
// test, not from the program's decoder, so the targets can judge it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace mirvak::fuzz {

struct ExpectedKey {
  bool dropped = false;  // bytes that make no key
  std::size_t consumed = 0;
  std::uint8_t code = 0;       // 0 for an extended key
  std::uint8_t scan_code = 0;  // an extended key's scan code
  bool operator==(const ExpectedKey&) const = default;
};

struct KeyScript {
  std::string bytes;
  std::vector<ExpectedKey> keys;
  // Where a read from the terminal ends early, ascending, inside `bytes`.
  std::vector<std::size_t> read_ends;
  // Where the input pauses for longer than the keyboard's wait: the bytes
  // before are all there is until then, so an unfinished sequence just
  // before is decoded as it stands. Ascending, inside `bytes`; each with the
  // number of keys the bytes before it make, in `keys_before_pause`.
  std::vector<std::size_t> pauses;
  std::vector<std::size_t> keys_before_pause;
  // The end of the input comes after a pause too.
  bool pause_before_end = false;
};

// Reads kinds of key from `input` until it is used up or the bytes reach
// `max_bytes`. `from_pipe`: keys as a pipe gives them, with no pauses, no
// unfinished sequence at the end, and an Escape before a line end a key of
// its own.
KeyScript BuildKeyScript(ByteReader& input, bool from_pipe, std::size_t max_bytes);

}  // namespace mirvak::fuzz
