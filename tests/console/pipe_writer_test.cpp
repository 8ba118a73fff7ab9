#include "console/pipe_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/test_console.h"

namespace mirvak {
namespace {

using testing::TestConsole;

struct CodeCase {
  const char* code;
  std::int32_t value;
};

TEST(ParseCodeNumber, FollowsTheNumberRules) {
  const CodeCase cases[] = {
      {"05", 5},     {"15", 15},  {"5", 5},          {" 5", 5},  {"+5", 5},  {"$A", 10},
      {"$a", 10},    {"$f", 15},  {"16", 16},        {"99", 99}, {"-1", -1}, {"-9", -9},
      {"-0", 0},     {"", 0},     {"$", 0},          {"+", 0},   {"-", 0},   {"  ", 0},
      {"5 ", 0},     {"5X", 0},   {"$G", 0},         {"X5", 0},  {"|0", 0},  {"  -12", -12},
      {"12 ", 0},    {"- 12", 0}, {"+-1", 0},        {"1$", 0},  {"\t5", 0}, {"$1F", 31},
      {"-$10", -16}, {"007", 7},  {"4294967297", 1},  // wraps at 32 bits
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(ParseCodeNumber(ShortString(c.code)), c.value) << '"' << c.code << '"';
  }
}

struct PipedCase {
  const char* text;
  std::uint8_t start_attribute;
  const char* visible;         // what reaches the screen, in order
  std::uint8_t end_attribute;  // CurrentAttribute afterwards
};

TEST(WritePiped, AppliesCodesAndSwallowsTheirCharacters) {
  const PipedCase cases[] = {
      {"", 0x1E, "", 0x1E},
      {"plain", 0x07, "plain", 0x07},
      {"|", 0x07, "", 0x00},       // nothing after the pipe: black
      {"ab|3", 0x07, "ab", 0x03},  // one digit at the end of the text
      {"|5X", 0x07, "", 0x00},     // malformed: '5' and 'X' both swallowed
      {"||05X", 0x07, "X", 0x05},  // black, then magenta; only X written
      {"|1|23", 0x07, "", 0x87},   // 23 blinks: 23 mod 16 = 7
      {"| 5", 0x07, "", 0x05},
      {"|5 ", 0x07, "", 0x00},
      {"|-1", 0x07, "", 0x8F},
      {"|16", 0x07, "", 0x80},
      {"|31", 0x07, "", 0x8F},
      {"|$A", 0x07, "", 0x0A},
      {"|$a", 0x07, "", 0x0A},
      {"|$G", 0x07, "", 0x00},
      {"|14", 0x17, "", 0x1E},          // the background survives every code
      {"|99x", 0x47, "x", 0xC3},        // 99 mod 16 = 3, blink; background 4 stays
      {"AB|07CD", 0x07, "ABCD", 0x07},  // text before the first pipe is written
  };
  for (const PipedCase& c : cases) {
    TestConsole console;
    the_console.CurrentAttribute = c.start_attribute;
    WritePiped(ShortString(c.text));
    const std::string visible = c.visible;
    EXPECT_EQ(console.Text(1, 1, static_cast<int>(visible.size()) + 1), visible + " ") << c.text;
    EXPECT_EQ(the_console.screen.cursor_column, static_cast<int>(visible.size()) + 1) << c.text;
    EXPECT_EQ(the_console.CurrentAttribute, c.end_attribute) << c.text;
  }
}

TEST(WritePiped, EachCharacterTakesTheColourInForceWhenWritten) {
  TestConsole console;
  WritePiped(ShortString("|04RENEGADE.DAT |15not found."));
  EXPECT_EQ(console.Text(1, 1, 24), "RENEGADE.DAT not found. ");
  for (int column = 1; column <= 13; ++column) EXPECT_EQ(console.AttributeAt(column, 1), 0x04);
  for (int column = 14; column <= 23; ++column) EXPECT_EQ(console.AttributeAt(column, 1), 0x0F);
}

TEST(WritePiped, APipeInTheLastPositionReadsNothingBeyondTheText) {
  TestConsole console;
  // A full string whose last character is the pipe; the bytes of a longer
  // source after the cut must not be taken as code characters.
  const std::string source = std::string(254, 'a') + "|15";
  WritePiped(ShortString(source));
  EXPECT_EQ(the_console.CurrentAttribute, 0x00);
}

TEST(WritePiped, ControlCharactersActAsConsoleOutputDefines) {
  TestConsole console;
  WritePiped(ShortString("ab\r\ncd\bX"));
  EXPECT_EQ(console.Text(1, 1, 2), "ab");
  EXPECT_EQ(console.Text(1, 2, 3), "cX ");
}

}  // namespace
}  // namespace mirvak
