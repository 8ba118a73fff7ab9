#include "runtime/short_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

namespace mirvak {
namespace {

TEST(ShortString, KeepsTheFirst255CharactersSilently) {
  ShortString s(std::string(300, 'a'));
  EXPECT_EQ(s.length(), 255u);

  ShortString joined(std::string(250, 'x'));
  joined.Append("0123456789");
  EXPECT_EQ(joined.view(), std::string(250, 'x') + "01234");
  joined.Append('!');  // full: appends after the cut add nothing
  EXPECT_EQ(joined.length(), 255u);
  EXPECT_EQ(joined.view()[254], '4');
}

TEST(ShortString, CarriesEveryByteValue) {
  std::string all;
  for (int c = 0; c < 255; ++c) all.push_back(static_cast<char>(c));
  const ShortString s(all);
  EXPECT_EQ(s.view(), all);
}

TEST(ShortString, StoredFormIsLengthByteThenCharacters) {
  unsigned char stored[256] = {};
  ShortString(std::string(255, '\xE1')).StoreTo(stored);
  EXPECT_EQ(stored[0], 255);
  EXPECT_EQ(stored[255], 0xE1);
  EXPECT_EQ(ShortString::LoadFrom(stored).length(), 255u);

  ShortString("").StoreTo(stored);
  EXPECT_EQ(stored[0], 0);
  EXPECT_TRUE(ShortString::LoadFrom(stored).empty());
}

// Only the characters up to the length count: what a longer string left
// behind in the same object is neither seen, copied, stored nor kept.
TEST(ShortString, CopiesComparesAndStoresOnlyItsCharacters) {
  ShortString shortened(std::string(200, 'y'));
  while (shortened.length() > 3) shortened.DropLast();
  const ShortString built("yyy");
  EXPECT_EQ(shortened.view(), built.view());
  EXPECT_NE(shortened.view(), ShortString("yyyy").view());

  ShortString target(std::string(255, 'l'));
  target = built;
  EXPECT_EQ(target.view(), "yyy");
  target.Append('z');
  EXPECT_EQ(target.view(), "yyyz");
  const ShortString copy(target);
  EXPECT_EQ(copy.view(), "yyyz");
  target = target;
  EXPECT_EQ(target.view(), "yyyz");
  const ShortString full(std::string(255, 'f'));
  ShortString copied_full(full);
  EXPECT_EQ(copied_full.view(), full.view());
  copied_full.Append("more");
  EXPECT_EQ(copied_full.view(), std::string(255, 'f'));

  unsigned char stored[256];
  std::fill(std::begin(stored), std::end(stored), 0xAA);
  copy.StoreTo(stored);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), 6), "\x04yyyz\xAA");
  stored[0] = 2;  // the length byte alone says how much is read back
  EXPECT_EQ(ShortString::LoadFrom(stored).view(), "yy");
}

}  // namespace
}  // namespace mirvak
