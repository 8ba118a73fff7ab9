#include "console/keyboard.h"

#include <poll.h>

#include <cerrno>

#include "console/control_codes.h"
#include "console/key_decoder.h"
#include "host/system_calls.h"
#include "runtime/failure.h"

namespace mirvak {
namespace {

// Waits until keyboard.fd has something to say (bytes, end of input or an
// error) or `timeout_ms` passes (-1: no limit). false on timeout. A wait
// that fails is taken as input to read: read() then reports the terminal's
// state, and at worst blocks until the next byte arrives.
bool WaitForInput(const Keyboard& keyboard, int timeout_ms) {
  // poll() skips a negative descriptor and would wait forever: let read() fail.
  if (keyboard.fd < 0) return true;
  pollfd descriptor{keyboard.fd, POLLIN, 0};
  return SysPoll(&descriptor, 1, timeout_ms) != 0;
}

// Appends what one read() gives to the held bytes; marks the end of input.
void ReadMore(Keyboard& keyboard) {
  keyboard.held.erase(0, keyboard.held_at);
  keyboard.held_at = 0;
  char bytes[64];
  const std::size_t room = keyboard.from_terminal ? sizeof bytes : 1;
  const ssize_t got = SysRead(keyboard.fd, bytes, room);
  if (got > 0) {
    keyboard.held.append(bytes, static_cast<std::size_t>(got));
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

// From no terminal, an Escape just before a line end is the Escape key: taken
// as Alt with the line end, it would join the line to the next.
bool EscapeBeforeLineEnd(const unsigned char* bytes, std::size_t count) {
  return count >= 2 && bytes[0] == kEscape &&
         (bytes[1] == kLineFeed || bytes[1] == kCarriageReturn);
}

}  // namespace

bool NextKey(Keyboard& keyboard, std::uint8_t& code, std::uint8_t& scan_code) {
  for (;;) {
    const auto* bytes =
        reinterpret_cast<const unsigned char*>(keyboard.held.data()) + keyboard.held_at;
    const std::size_t count = keyboard.held.size() - keyboard.held_at;
    if (count == 0) {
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
    DecodedKey key = !keyboard.from_terminal && EscapeBeforeLineEnd(bytes, count)
                         ? DecodeKey(bytes, 1, false)
                         : DecodeKey(bytes, count, !keyboard.ended);
    if (key.kind == DecodedKey::Kind::kNeedMore) {
      if (WaitForInput(keyboard, kSequenceWaitMilliseconds)) {
        ReadMore(keyboard);
        continue;
      }
      key = DecodeKey(bytes, count, false);
    }
    keyboard.held_at += key.consumed;
    if (key.kind == DecodedKey::Kind::kKey) {
      code = key.code;
      scan_code = key.scan_code;
      if (keyboard.from_terminal || TakeAsLine(keyboard, code)) return true;
    }
  }
}

}  // namespace mirvak
