#include "runtime/short_string.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(joined[254], '4');
}

TEST(ShortString, CarriesEveryByteValue) {
  std::string all;
  for (int c = 0; c < 255; ++c) all.push_back(static_cast<char>(c));
  const ShortString s(all);
  for (int c = 0; c < 255; ++c) EXPECT_EQ(s[static_cast<std::size_t>(c)], c);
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

}  // namespace
}  // namespace mirvak
