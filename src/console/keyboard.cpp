#include "console/keyboard.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "console/key_decoder.h"
#include "console/control_codes.h"
#include "runtime/failure.h"
#include "host/system_calls.h"

namespace mirvak {
namespace {

// Waits until keyboard.fd has something to say (bytes, end of input or an
// error) or `timeout_ms` passes (-1: no limit). false on timeout. A wait
// that fails is taken as input to read: read() then reports the terminal's
// state, and at worst blocks until the next byte arrives.
bool WaitForInput(const Keyboard& keyboard, int timeout_ms) {
  if (keyboard.given) return true;
  // poll() skips a negative descriptor and would wait forever: let read() fail.
  if (keyboard.fd < 0) return true;
  pollfd descriptor{keyboard.fd, POLLIN, 0};
  return SysPoll(&descriptor, 1, timeout_ms) != 0;
}

// Appends what one read() gives to the held bytes; marks the end of input.
void ReadMore(Keyboard& keyboard) {
  if (keyboard.given) {
    if (keyboard.given_at == keyboard.given->size()) {
      keyboard.ended = true;
    } else {
      keyboard.bytes[keyboard.count++] =
          static_cast<unsigned char>((*keyboard.given)[keyboard.given_at++]);
    }
    return;
  }
  const std::size_t room = keyboard.from_terminal ? sizeof keyboard.bytes - keyboard.count : 1;
  const ssize_t got = SysRead(keyboard.fd, keyboard.bytes + keyboard.count, room);
  if (got > 0) {
    keyboard.count += static_cast<std::size_t>(got);
  } else if (got == 0) {
    keyboard.ended = true;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
    keyboard.ended = true;
    // From no terminal a failed read is the run's failure, and its line is
    // cut short: no Enter follows.
    if (!keyboard.from_terminal) {
      SetSystemFailure(errno, "reading the keys");
      keyboard.line_begun = false;
    }
  }
}

// The rules of a line of text for keys from no terminal. False for a key
// that is no key of its own: the LF of a CR LF.
bool TakeAsLine(Keyboard& keyboard, std::uint8_t& code) {
  const bool line_feed_of_crlf = code == kLineFeed && keyboard.after_carriage_return;
  keyboard.after_carriage_return = code == kCarriageReturn;
  if (line_feed_of_crlf) return false;
  if (code == kLineFeed) code = kCarriageReturn;  // Enter
  keyboard.line_begun = code != kCarriageReturn;
  return true;
}

void Consume(Keyboard& keyboard, std::size_t consumed) {
  keyboard.count -= consumed;
  std::memmove(keyboard.bytes, keyboard.bytes + consumed, keyboard.count);
}

// From no terminal, an Escape just before a line end is the Escape key: taken
// as Alt with the line end, it would join the line to the next.
bool EscapeBeforeLineEnd(const Keyboard& keyboard) {
  return !keyboard.from_terminal && keyboard.count >= 2 && keyboard.bytes[0] == kEscape &&
         (keyboard.bytes[1] == kLineFeed || keyboard.bytes[1] == kCarriageReturn);
}

}  // namespace

bool NextKey(Keyboard& keyboard, std::uint8_t& code, std::uint8_t& scan_code) {
  for (;;) {
    if (keyboard.count == 0) {
      if (keyboard.ended) {
        if (keyboard.from_terminal || !keyboard.line_begun) return false;
        keyboard.line_begun = false;
        code = kCarriageReturn;  // Enter
        scan_code = 0;
        return true;
      }
      if (WaitForInput(keyboard, -1)) ReadMore(keyboard);
      continue;
    }
    // A full buffer cannot be waiting for more: no sequence is that long.
    const bool more_may_follow = !keyboard.ended && keyboard.count < sizeof keyboard.bytes;
    DecodedKey key = EscapeBeforeLineEnd(keyboard)
                         ? DecodeKey(keyboard.bytes, 1, false)
                         : DecodeKey(keyboard.bytes, keyboard.count, more_may_follow);
    if (key.kind == DecodedKey::Kind::kNeedMore) {
      if (WaitForInput(keyboard, kSequenceWaitMilliseconds)) {
        ReadMore(keyboard);
        continue;
      }
      key = DecodeKey(keyboard.bytes, keyboard.count, false);
    }
    Consume(keyboard, key.consumed);
    if (key.kind == DecodedKey::Kind::kKey) {
      code = key.code;
      scan_code = key.scan_code;
      if (keyboard.from_terminal || TakeAsLine(keyboard, code)) return true;
    }
  }
}

}  // namespace mirvak
