/*
 * Tests a one-line text field by queueing raw terminal bytes on a test console, letting the field
 * read them up to Enter or Tab, then checking two results. One is the returned text; the other is
 * what is left on the screen: characters, colours and cursor, read through the console object and
 * the global the_console.
 */
#include "console/input_field.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "support/test_console.h"

namespace mirvak {
namespace {

using testing::TestConsole;

// Must stay the same byte as the 0xF9 that RunField passes as the fill; it is a char here so that
// it compares with screen text.
constexpr char kFill = '\xF9';
constexpr std::uint8_t kInput = 11;
constexpr std::uint8_t kFillColour = 3;

struct FieldCase {
  const char* what;
  // A std::string can hold NUL bytes, but a literal containing one needs its length spelled out,
  // as with the 28 below.
  std::string keys;  // as a terminal sends them
  std::string text;  // what the field returns
};

// The field as the driver uses it: 65 cells from column 5 of row 8.
ShortString RunField(const TestConsole& console, const std::string& keys) {
  // The keys are queued first because the call below returns only once it has read an ending key.
  console.Type(keys);
  return ReadMessageField(65, 5, 8, kInput, kFillColour, 0xF9);
}

TEST(ReadMessageField, TakesPrintableKeysAndIgnoresTheRest) {
  const std::string full(65, 'x');
  const FieldCase cases[] = {
      {"Enter at once", "\r", ""},
      {"Tab at once", "\t", ""},
      {"a line", "hello world\r", "hello world"},
      {"Tab ends like Enter", "hi\tmore\r", "hi"},
      {"three typed, two erased", "abc\b\x7f\r", "a"},
      {"typed and erased again", "ab\b\b\r", ""},
      {"backspace on an empty field", "\b\b\x7fz\r", "z"},
      {"full field ignores more text", full + "yz\r", full},
      {"full field still erases", full + "\bq\r", std::string(64, 'x') + "q"},
      {"pipe codes stay plain", "|12abc\r", "|12abc"},
      {"blanks only", "   \r", "   "},
      {"cursor keys and function keys", "a\x1b[A\x1b[D\x1bOH\x1b[3~\x1b[15~\x1bOPb\r", "ab"},
      {"Alt with a key (Escape and a key at once)",
       "a\x1b"
       "b\r",
       "a"},
      {"Alt with any key, Ctrl-Space, modified cursor keys",
       std::string("a\x1b!\x1b \x1b\r\0\x1b\xC3\xA9\x1b[1;3A\x1b[2;5~\x1b[Zb\r", 28), "ab"},
      // Keys from a terminal: a line feed is a control key there. (Ctrl-C
      // is no key on a terminal: it interrupts.)
      {"control codes", std::string("a\x01\x02\n\x1a\x04", 6) + "b\r", "ab"},
      {"code 127 is backspace", "ab\x7f\r", "a"},
      {"characters 128 to 255",
       "a\xC3\xA9\xE2\x94\x80"
       "b\r",
       "ab"},
  };
  for (const FieldCase& c : cases) {
    // Each case gets its own console, since input can be left over: "hi\tmore\r" ends at the Tab
    // with "more\r" untaken.
    TestConsole console;
    EXPECT_EQ(RunField(console, c.keys).view(), c.text) << c.what;
  }
}

TEST(ReadMessageField, ShowsFillCharactersAndTypedTextInTheirColours) {
  TestConsole console;
  const ShortString text = RunField(console, "abc\b\b\r");
  EXPECT_EQ(text.view(), "a");
  // Erasing b and c must put the fill back in columns 6 and 7, so one letter and 64 fill cells
  // make up the 65.
  EXPECT_EQ(console.Text(5, 8, 65), "a" + std::string(64, kFill));
  EXPECT_EQ(console.AttributeAt(5, 8), kInput);
  for (int column = 6; column <= 69; ++column) {
    ASSERT_EQ(console.AttributeAt(column, 8), kFillColour) << column;
  }
  EXPECT_EQ(console.Text(70, 8, 1), " ");  // nothing drawn past the field
  EXPECT_EQ(the_console.screen.cursor_column, 6);
  EXPECT_EQ(the_console.screen.cursor_row, 8);
  // The mask keeps the low four bits, the foreground colour, so the background is not checked.
  EXPECT_EQ(the_console.CurrentAttribute & 0x0F, kInput);
}

TEST(ReadMessageField, AFullFieldLeavesTheCursorOnColumn70) {
  TestConsole console;
  // Five keys more than the field holds; the cursor ends at 5 + 65 = 70, just past the last cell,
  // 69.
  RunField(console, std::string(70, 'k') + "\r");
  EXPECT_EQ(console.Text(5, 8, 65), std::string(65, 'k'));
  EXPECT_EQ(console.Text(70, 8, 1), " ");
  EXPECT_EQ(the_console.screen.cursor_column, 70);
}

TEST(ReadMessageField, ExtendedKeysChangeNothingOnTheScreen) {
  TestConsole console;
  RunField(console, "ab\x1b[A\x1b[H\x1b[2~\x1b[1;5C\x1b[24~\r");
  EXPECT_EQ(console.Text(5, 8, 3), std::string("ab") + kFill);
  EXPECT_EQ(the_console.screen.cursor_column, 7);
}

TEST(ReadMessageField, ALengthOfZeroDrawsNothingAndTakesNothing) {
  TestConsole console;
  console.Type("abc\r");
  EXPECT_TRUE(ReadMessageField(0, 5, 8, kInput, kFillColour, 0xF9).empty());
  EXPECT_EQ(console.Text(5, 8, 1), " ");
  // Even with no cells, the cursor is expected at the start column.
  EXPECT_EQ(the_console.screen.cursor_column, 5);
}

}  // namespace
}  // namespace mirvak
