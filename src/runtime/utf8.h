// UTF-8 read one character at a time: the keys a terminal sends, and the
// error line on standard error, which shows well-formed text as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace mirvak {

struct Utf8Character {
  enum class Kind {
    kComplete,  // `length` bytes that encode `scalar`
    kNeedMore,  // the bytes so far begin a character but stop before its end
    kInvalid,   // the first byte begins no character these bytes could make
  };
  Kind kind = Kind::kNeedMore;
  std::size_t length = 0;  // for kComplete only, as is `scalar`
  char32_t scalar = 0;
};

// The well-formed UTF-8 character at the start of `bytes`: no overlong form,
// no surrogate, nothing past U+10FFFF. An ASCII byte is a character of one
// byte; no bytes at all need more.
Utf8Character ReadUtf8(std::string_view bytes);

}  // namespace mirvak
