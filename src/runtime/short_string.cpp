/*
 * Moves characters into and out of the fixed buffer by block copy, with length_ marking how many
 * count.
 */
#include "runtime/short_string.h"

#include <algorithm>
#include <cstring>

namespace mirvak {

void ShortString::Append(std::string_view text) {
  const std::size_t room = kShortStringCapacity - length_;
  // Never underflows, as length_ is at most 255; with 250 held and 10 given, 5 are taken.
  const std::size_t taken = std::min(room, text.size());
  std::memcpy(chars_ + length_, text.data(), taken);
  length_ = static_cast<std::uint8_t>(length_ + taken);
}

void ShortString::StoreTo(unsigned char* out) const {
  out[0] = length_;
  std::memcpy(out + 1, chars_, length_);
}

ShortString ShortString::LoadFrom(const unsigned char* in) {
  ShortString s;
  s.length_ = in[0];
  // A length byte cannot exceed 255, so any value fits chars_; `in` must hold that many bytes
  // after it.
  std::memcpy(s.chars_, in + 1, s.length_);
  return s;
}

}  // namespace mirvak
