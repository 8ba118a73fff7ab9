// The reading side of the console: bytes from the terminal, waited for with
// poll() and decoded one key at a time, with the short wait that tells a lone
// Escape from the start of a sequence.
//
// Keys from no terminal (a pipe, a file) are a line of text, as a script
// gives it: a line feed is Enter, a CR LF one Enter, and the end of the
// input after a begun line one Enter more. They are read one byte at a
// time, so that nothing after the line end is taken from whoever reads the
// input next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirvak {

struct Keyboard {
  int fd = 0;
  bool from_terminal = true;  // false: the keys are a line of text
  // Bytes read ahead, undecoded from `held_at` on (an index, not erased key
  // by key: a message given on the command line may be long). Keys given as
  // text rather than read from `fd` are held from the start, with `ended`
  // set: a line of text, as from a pipe.
  std::string held;
  std::size_t held_at = 0;
  bool ended = false;  // end of input seen
  // From no terminal: a key came since the last line end, and the last key
  // was a CR (whose LF is part of the same line end).
  bool line_begun = false;
  bool after_carriage_return = false;
};

// How long an incomplete sequence (a lone Escape, half a UTF-8 character) is
// held for the rest of its bytes before it is decoded as it stands.
inline constexpr int kSequenceWaitMilliseconds = 75;

// Waits for and returns the next key from keyboard.fd: a character code, or
// code 0 with the scan code of an extended key. Keys read ahead stay held for
// the next calls. Returns false at end of input, once the held bytes are
// used up: read() gives 0, or fails with an error other than EINTR/EAGAIN (a
// hung-up terminal gives EIO). A wait for keys that fails (poll() with an
// error other than EINTR) is no end: the keys are read without it. From no
// terminal, a failed read leaves its failure pending.
bool NextKey(Keyboard& keyboard, std::uint8_t& code, std::uint8_t& scan_code);

}  // namespace mirvak
