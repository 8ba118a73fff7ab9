// WritePiped and ParseCodeNumber on any text, on the console's screen model.
// Afterwards the cursor is on the screen, the background bits of the current
// attribute are the ones it had, and the screen is what writing the text's
// visible characters one by one in the colours of its codes gives; every
// code's number is the one a reference reading of the rules gives.
//
// Input: the starting attribute, the cursor's column and row (1 byte each),
// then the text (its first 255 bytes).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/pipe_writer.h"
#include "console/screen_model.h"
#include "fuzz_support.h"
#include "runtime/failure.h"

namespace {

constexpr char kTarget[] = "pipe_writer";

// pipe_writer.h: leading blanks, an optional sign, then decimal digits or
// "$" and hexadecimal digits, nothing else; 0 when malformed; 32-bit wrap.
std::int32_t ReferenceNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const bool hexadecimal = i < s.size() && s[i] == '$';
  if (hexadecimal) ++i;
  if (i == s.size()) return 0;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return 0;
    value = (value * (hexadecimal ? 16 : 10) + static_cast<unsigned>(digit)) & 0xFFFFFFFFu;
  }
  if (negative) value = (0x100000000u - value) & 0xFFFFFFFFu;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// SetForeground (console.h): the background bits stay; 16 and up blink.
std::uint8_t WithForeground(std::uint8_t attribute, std::uint8_t colour) {
  if (colour > 15) colour = static_cast<std::uint8_t>((colour % 16) | 0x80);
  return static_cast<std::uint8_t>((attribute & 0x70) | colour);
}

// Started afresh for each input: the transcript holds what a run writes until
// it waits for keys or ends, which these runs never do.
struct ConsoleEnds {
  int keys = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int screen = open("/dev/null", O_WRONLY | O_CLOEXEC);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  static ConsoleEnds console;
  static auto expected = std::make_unique<ScreenModel>();
  fuzz::ByteReader input(data, size);
  const std::uint8_t attribute = input.Byte();
  const int column = input.Byte();
  const int row = input.Byte();
  const std::string text = input.Bytes(255);

  TakeFailure();
  InitConsole(console.keys, console.screen);
  the_console.CurrentAttribute = attribute;
  ClearScreen();
  MoveCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
  const ScreenModel& screen = ConsoleScreen();
  ResetScreen(*expected, screen.width, screen.height);
  ClearModel(*expected, attribute);
  MoveModelCursor(*expected, column, row);

  WritePiped(ShortString(text));

  // Every "|" starts a code of the two characters after it, which are never written.
  std::uint8_t pen = attribute;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') {
      const std::string code = text.substr(i + 1, 2);
      const std::int32_t number = ParseCodeNumber(ShortString(code));
      FUZZ_CHECK(kTarget, number == ReferenceNumber(code), "the number of code \"" + code + "\"");
      pen = WithForeground(pen, static_cast<std::uint8_t>(number & 0xFF));
    }
    const bool in_code =
        text[i] == '|' || (i >= 1 && text[i - 1] == '|') || (i >= 2 && text[i - 2] == '|');
    if (!in_code) WriteModelCharacter(*expected, static_cast<std::uint8_t>(text[i]), pen);
  }
  FUZZ_CHECK(kTarget, ParseCodeNumber(ShortString(text)) == ReferenceNumber(text),
             "the number of the whole text");

  FUZZ_CHECK(kTarget, screen.cursor_column >= 1 && screen.cursor_column <= screen.width,
             "the cursor's column is off the screen");
  FUZZ_CHECK(kTarget, screen.cursor_row >= 1 && screen.cursor_row <= screen.height,
             "the cursor's row is off the screen");
  FUZZ_CHECK(kTarget, (the_console.CurrentAttribute & 0x70) == (attribute & 0x70),
             "the background bits changed");
  FUZZ_CHECK(kTarget, the_console.CurrentAttribute == pen, "the attribute is not the last code's");
  FUZZ_CHECK(
      kTarget,
      screen.cursor_column == expected->cursor_column && screen.cursor_row == expected->cursor_row,
      "the cursor is not after the visible characters");
  for (int r = 1; r <= screen.height; ++r) {
    for (int c = 1; c <= screen.width; ++c) {
      FUZZ_CHECK(kTarget, CellAt(screen, c, r) == CellAt(*expected, c, r),
                 "cell " + std::to_string(c) + "," + std::to_string(r) + " differs");
    }
  }
  return 0;
}
