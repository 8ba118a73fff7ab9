#include "console/keyboard.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "console/key_decoder.h"
#include "runtime/system_calls.h"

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
  const std::size_t room = sizeof keyboard.bytes - keyboard.count;
  const ssize_t got = SysRead(keyboard.fd, keyboard.bytes + keyboard.count, room);
  if (got > 0) {
    keyboard.count += static_cast<std::size_t>(got);
  } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
    keyboard.ended = true;
  }
}

void Consume(Keyboard& keyboard, std::size_t consumed) {
  keyboard.count -= consumed;
  std::memmove(keyboard.bytes, keyboard.bytes + consumed, keyboard.count);
}

}  // namespace

bool NextKey(Keyboard& keyboard, std::uint8_t& code, std::uint8_t& scan_code) {
  for (;;) {
    if (keyboard.count == 0) {
      if (keyboard.ended) return false;
      if (WaitForInput(keyboard, -1)) ReadMore(keyboard);
      continue;
    }
    // A full buffer cannot be waiting for more: no sequence is that long.
    const bool more_may_follow = !keyboard.ended && keyboard.count < sizeof keyboard.bytes;
    DecodedKey key = DecodeKey(keyboard.bytes, keyboard.count, more_may_follow);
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
      return true;
    }
  }
}

}  // namespace mirvak
