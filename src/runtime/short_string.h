// A length-prefixed string of 8-bit characters (code page 437) with a fixed
// capacity of 255. Anything stored or appended beyond the capacity is dropped
// silently: the BBS's own files hold strings in exactly this form, so a cut is
// the expected behaviour, not an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mirvak {

inline constexpr std::size_t kShortStringCapacity = 255;

class ShortString {
 public:
  constexpr ShortString() = default;
  explicit ShortString(std::string_view text) { Append(text); }

  std::size_t length() const { return length_; }
  bool empty() const { return length_ == 0; }
  std::string_view view() const { return {chars_, length_}; }

  void Append(std::string_view text);
  void Append(const ShortString& text) { Append(text.view()); }
  void Append(char c) {
    if (length_ < kShortStringCapacity) chars_[length_++] = c;
  }
  void DropLast() {
    if (length_ > 0) --length_;
  }

  // The form the BBS's files use: the length byte, then the characters
  // (length() + 1 bytes).
  void StoreTo(unsigned char* out) const;
  // Reads that form back from `in` (the length byte first).
  static ShortString LoadFrom(const unsigned char* in);

 private:
  std::uint8_t length_ = 0;
  char chars_[kShortStringCapacity] = {};  // the first length_ are the string
};

}  // namespace mirvak
