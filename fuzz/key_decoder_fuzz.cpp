// DecodeKey on any byte stream. Every call makes progress within its bytes,
// kNeedMore comes only while more may follow, and the keys do not depend on
// how the stream is cut into reads: decoding it as it arrives in pieces gives
// the keys that decoding it whole gives.
//
// Input: one byte that picks the sizes of the pieces, then the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/key_decoder.h"
#include "fuzz_support.h"

namespace {

constexpr char kTarget[] = "key_decoder";

using mirvak::DecodedKey;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  return 0;
}
