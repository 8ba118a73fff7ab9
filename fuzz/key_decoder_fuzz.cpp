// DecodeKey on any byte stream, and the keyboard on key input of every kind.
//
// The bytes as they are: every call makes progress within its bytes,
// kNeedMore comes only while more may follow, and the keys do not depend on
// how the stream is cut into reads: decoding it as it arrives in pieces gives
// the keys that decoding it whole gives.
//
// The bytes read as kinds of key (key_support.h), which builds the input a
// terminal sends and the keys it stands for from the PC key table: DecodeKey
// gives exactly those keys, whole and cut where the input says, and so does
// NextKey, reading it from a faked terminal (read and poll in the
// system-call table) that sends it in those pieces and pauses past the
// Escape wait where the input says.
//
// Input: one byte that picks the sizes of the pieces, then the stream; the
// same bytes are the kinds of key.
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "fuzz_support.h"
#include "host/system_calls.h"
#include "key_support.h"

namespace {

constexpr char kTarget[] = "key_decoder";

using mirvak::DecodedKey;
using mirvak::fuzz::ExpectedKey;
using mirvak::fuzz::KeyScript;

struct Key {
  DecodedKey::Kind kind;
  std::size_t consumed;
  std::uint8_t code;
  std::uint8_t scan_code;
  bool operator==(const Key&) const = default;
};

DecodedKey Decode(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  const DecodedKey key = mirvak::DecodeKey(bytes, count, more_may_follow);
  if (key.kind == DecodedKey::Kind::kNeedMore) {
    FUZZ_CHECK(kTarget, more_may_follow || count == 0, "kNeedMore with nothing more to come");
    FUZZ_CHECK(kTarget, key.consumed == 0, "kNeedMore consumed bytes");
  } else {
    FUZZ_CHECK(kTarget, key.consumed >= 1, "no progress");
    FUZZ_CHECK(kTarget, key.consumed <= count, "consumed more than it was given");
  }
  return key;
}

// Decodes what `held` holds while more may follow; with `final`, also what
// is left once nothing more will come.
void DecodeHeld(std::string& held, bool final, std::vector<Key>& keys) {
  std::size_t at = 0;
  while (at < held.size()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(held.data()) + at;
    DecodedKey key = Decode(bytes, held.size() - at, true);
    if (key.kind == DecodedKey::Kind::kNeedMore) {
      if (!final) break;
      key = Decode(bytes, held.size() - at, false);
    }
    keys.push_back({key.kind, key.consumed, key.code, key.scan_code});
    at += key.consumed;
  }
  held.erase(0, at);
}

void CheckSplitting(const std::uint8_t* data, std::size_t size) {
  mirvak::fuzz::ByteReader input(data, size);
  unsigned pieces = input.Byte();
  const std::string stream = input.Rest();
  FUZZ_CHECK(kTarget, mirvak::DecodeKey(nullptr, 0, false).kind == DecodedKey::Kind::kNeedMore,
             "no bytes gave a key");

  std::vector<Key> whole;
  std::string held = stream;
  DecodeHeld(held, true, whole);

  std::vector<Key> cut;
  held.clear();
  for (std::size_t at = 0; at < stream.size();) {
    // Pieces of 1 to 8 bytes, from a small generator the first byte starts.
    pieces = pieces * 1103515245u + 12345u;
    const std::size_t piece = 1 + (pieces >> 16) % 8;
    held += stream.substr(at, piece);
    at += piece;
    DecodeHeld(held, at >= stream.size(), cut);
  }
  FUZZ_CHECK(kTarget, cut == whole, "the keys depend on how the bytes arrived");
}

std::string Shown(std::string_view bytes) {
  std::string shown;
  for (const unsigned char byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    shown += hex;
  }
  return shown;
}

std::string Shown(const ExpectedKey& key) {
  if (key.dropped) return "dropped " + std::to_string(key.consumed);
  return "key " + std::to_string(key.code) + "/" + std::to_string(key.scan_code) + " of " +
         std::to_string(key.consumed);
}

void ExpectKeys(const std::vector<ExpectedKey>& expected, const std::vector<Key>& got,
                std::string_view bytes, const char* how) {
  const std::size_t n = std::max(expected.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string got_shown = "nothing";
    bool same = false;
    if (i < got.size()) {
      const ExpectedKey as_expected{got[i].kind == DecodedKey::Kind::kDropped, got[i].consumed,
                                    got[i].code, got[i].scan_code};
      got_shown = Shown(as_expected);
      same = i < expected.size() && as_expected == expected[i];
    }
    FUZZ_CHECK(kTarget, same,
               std::string(how) + ": key " + std::to_string(i + 1) + " of " + Shown(bytes) + "is " +
                   got_shown + ", not " + (i < expected.size() ? Shown(expected[i]) : "nothing"));
  }
}

// DecodeKey on each stretch between pauses, whole and cut at the read ends.
void CheckDecoding(const KeyScript& script) {
  std::size_t from = 0;
  std::size_t keys_from = 0;
  std::size_t read_end = 0;
  for (std::size_t pause = 0; pause <= script.pauses.size(); ++pause) {
    const bool last = pause == script.pauses.size();
    const std::size_t to = last ? script.bytes.size() : script.pauses[pause];
    const std::size_t keys_to = last ? script.keys.size() : script.keys_before_pause[pause];
    const std::string_view bytes = std::string_view(script.bytes).substr(from, to - from);
    const std::vector<ExpectedKey> expected(script.keys.begin() + keys_from,
                                            script.keys.begin() + keys_to);
    std::vector<Key> whole;
    std::string held(bytes);
    DecodeHeld(held, true, whole);
    ExpectKeys(expected, whole, bytes, "decoded whole");

    std::vector<Key> cut;
    held.clear();
    std::size_t at = from;
    for (; read_end < script.read_ends.size() && script.read_ends[read_end] < to; ++read_end) {
      const std::size_t end = script.read_ends[read_end];
      held += script.bytes.substr(at, end - at);
      at = end;
      DecodeHeld(held, false, cut);
    }
    held += script.bytes.substr(at, to - at);
    DecodeHeld(held, true, cut);
    ExpectKeys(expected, cut, bytes, "decoded as it arrived");
    from = to;
    keys_from = keys_to;
  }
}

// The terminal the keyboard reads: the script's bytes, a read at most up to
// the next read end or pause, and a pause that lasts until the keyboard
// waits with no time limit.
struct Terminal {
  const KeyScript* script = nullptr;
  std::size_t at = 0;
  bool pause_over = false;
  int polls = 0;
};
Terminal terminal;
constexpr int kTerminalFd = 1000;

bool AtPause() {
  const KeyScript& script = *terminal.script;
  if (terminal.pause_over) return false;
  if (terminal.at == script.bytes.size()) return script.pause_before_end;
  for (const std::size_t pause : script.pauses) {
    if (pause == terminal.at) return true;
  }
  return false;
}

int FakePoll(pollfd* descriptors, nfds_t count, int timeout_ms) {
  FUZZ_CHECK(kTarget, count == 1 && descriptors[0].fd == kTerminalFd, "poll on another descriptor");
  FUZZ_CHECK(kTarget, ++terminal.polls < 1000000, "the keyboard waits without end");
  if (AtPause()) {
    if (timeout_ms >= 0) return 0;
    terminal.pause_over = true;
  }
  descriptors[0].revents = POLLIN;
  return 1;
}

ssize_t FakeRead(int fd, void* buffer, std::size_t count) {
  FUZZ_CHECK(kTarget, fd == kTerminalFd, "read from another descriptor");
  const KeyScript& script = *terminal.script;
  std::size_t limit = script.bytes.size();
  for (const std::size_t end : script.read_ends) {
    if (end > terminal.at) {
      limit = std::min(limit, end);
      break;
    }
  }
  for (const std::size_t pause : script.pauses) {
    if (pause > terminal.at) {
      limit = std::min(limit, pause);
      break;
    }
  }
  const std::size_t n = std::min(count, limit - terminal.at);
  std::memcpy(buffer, script.bytes.data() + terminal.at, n);
  terminal.at += n;
  terminal.pause_over = false;
  return static_cast<ssize_t>(n);
}

void CheckKeyboard(const KeyScript& script) {
  terminal = Terminal{&script};
  auto& calls = mirvak::Sys();
  const auto real_read = calls.read;
  const auto real_poll = calls.poll;
  calls.read = FakeRead;
  calls.poll = FakePoll;
  mirvak::Keyboard keyboard;
  keyboard.fd = kTerminalFd;
  keyboard.from_terminal = true;
  std::vector<ExpectedKey> expected;
  for (const ExpectedKey& key : script.keys) {
    if (!key.dropped) expected.push_back(key);
  }
  std::size_t i = 0;
  std::uint8_t code = 0;
  std::uint8_t scan_code = 0;
  while (mirvak::NextKey(keyboard, code, scan_code)) {
    FUZZ_CHECK(kTarget, i < expected.size(),
               "the keyboard gives a key more: " + std::to_string(code) + "/" +
                   std::to_string(scan_code) + " from " + Shown(script.bytes));
    FUZZ_CHECK(kTarget, code == expected[i].code && scan_code == expected[i].scan_code,
               "the keyboard's key " + std::to_string(i + 1) + " is " + std::to_string(code) + "/" +
                   std::to_string(scan_code) + ", not " + Shown(expected[i]) + ", from " +
                   Shown(script.bytes));
    ++i;
  }
  FUZZ_CHECK(kTarget, i == expected.size(), "the keyboard gives too few keys");
  FUZZ_CHECK(kTarget, terminal.at == script.bytes.size(), "the keyboard ended before the input");
  calls.read = real_read;
  calls.poll = real_poll;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckSplitting(data, size);
  mirvak::fuzz::ByteReader input(data, size);
  const KeyScript script = mirvak::fuzz::BuildKeyScript(input, false, 1 << 14);
  CheckDecoding(script);
  CheckKeyboard(script);
  return 0;
}
