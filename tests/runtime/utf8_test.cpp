#include "runtime/utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace mirvak {
namespace {

using namespace std::string_view_literals;
using Kind = Utf8Character::Kind;

struct Case {
  std::string_view bytes;
  Kind kind;
  std::size_t length;
  char32_t scalar;
};

Case Complete(std::string_view bytes, std::size_t length, char32_t scalar) {
  return {bytes, Kind::kComplete, length, scalar};
}
Case NeedMore(std::string_view bytes) {
  return {bytes, Kind::kNeedMore, 0, 0};
}
Case Invalid(std::string_view bytes) {
  return {bytes, Kind::kInvalid, 0, 0};
}

std::string Hex(std::string_view bytes) {
  std::string shown;
  for (unsigned char byte : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", byte);
    shown += hex;
  }
  return shown;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kComplete:
      return "complete";
    case Kind::kNeedMore:
      return "need more";
    case Kind::kInvalid:
      return "invalid";
  }
  return "?";
}

TEST(ReadUtf8, TakesWellFormedCharactersAndRejectsTheRest) {
  const Case cases[] = {
      // ASCII is a character of one byte; nothing at all needs more.
      Complete("a", 1, U'a'),
      Complete("\0"sv, 1, 0),
      Complete("\x7F", 1, 0x7F),
      Complete("ab", 1, U'a'),
      NeedMore(""),
      // The least and the greatest of each length, and what follows stays.
      Complete("\xC2\x80", 2, 0x80),
      Complete("\xDF\xBF", 2, 0x7FF),
      Complete("\xE0\xA0\x80", 3, 0x800),
      Complete("\xEF\xBF\xBF", 3, 0xFFFF),
      Complete("\xF0\x90\x80\x80", 4, 0x10000),
      Complete("\xF4\x8F\xBF\xBF", 4, 0x10FFFF),
      Complete("\xC3\xA9x", 2, 0xE9),
      Complete("\xE2\x94\x80\xE2", 3, 0x2500),
      // Around the surrogates.
      Complete("\xED\x9F\xBF", 3, 0xD7FF),
      Invalid("\xED\xA0\x80"),
      Invalid("\xED\xBF\xBF"),
      Complete("\xEE\x80\x80", 3, 0xE000),
      // Overlong forms.
      Invalid("\xC0\x80"),
      Invalid("\xC0\xAF"),
      Invalid("\xC1\xBF"),
      Invalid("\xE0\x9F\xBF"),
      Invalid("\xE0\x80\x80"),
      Invalid("\xF0\x8F\xBF\xBF"),
      // Past U+10FFFF, and leads that begin nothing.
      Invalid("\xF4\x90\x80\x80"),
      Invalid("\xF5\x80\x80\x80"),
      Invalid("\xF8\x88\x80\x80\x80"),
      Invalid("\xFF"),
      Invalid("\x80"),
      Invalid("\xBF\xBF"),
      // Cut short: every byte so far fits, so more may finish it.
      NeedMore("\xC3"),
      NeedMore("\xE2"),
      NeedMore("\xE2\x94"),
      NeedMore("\xF0\x9F"),
      NeedMore("\xF0\x9F\x98"),
      NeedMore("\xE0\xA0"),
      // A byte that cannot continue it, even before the end.
      Invalid("\xC3"
              "a"),
      Invalid("\xE2\x94"
              "a"),
      Invalid("\xF0\x9F\x98\xC0"),
      Invalid("\xE0\x9F"),
      Invalid("\xF0\x80"),
      Invalid("\xF4\x90"),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    const Utf8Character character = ReadUtf8(c.bytes);
    EXPECT_STREQ(KindName(character.kind), KindName(c.kind));
    EXPECT_EQ(character.length, c.length);
    EXPECT_EQ(static_cast<unsigned long>(character.scalar), static_cast<unsigned long>(c.scalar));
  }
}

}  // namespace
}  // namespace mirvak
