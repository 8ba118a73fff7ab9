// WritePiped and ParseCodeNumber on any text, on the console's screen model.
// Afterwards the cursor is on the screen, the background bits of the current
// attribute are the ones it had, and the screen is what a PC screen of the
// target's own (console_support.h) shows after the text's visible characters
// in the colours of its codes; every code's number is the one a reading of
// the rules of pipe_writer.h gives.
//
// Input: the starting attribute, the cursor's column and row (1 byte each),
// then the text (its first 255 bytes).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/pipe_writer.h"
#include "console/screen_model.h"
#include "console_support.h"
#include "fuzz_support.h"
#include "runtime/failure.h"

namespace {

constexpr char kTarget[] = "pipe_writer";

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
  static fuzz::PcScreen expected;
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
  const ScreenModel& screen = the_console.screen;
  expected.Reset(screen.width, screen.height);
  expected.Clear(attribute);
  expected.Move(column, row);

  WritePiped(ShortString(text));

  std::uint8_t pen = attribute;
  fuzz::PutPiped(expected, text, pen);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '|') continue;
    const std::string code = text.substr(i + 1, 2);
    FUZZ_CHECK(kTarget, ParseCodeNumber(ShortString(code)) == fuzz::CodeNumber(code),
               "the number of code \"" + code + "\"");
  }
  FUZZ_CHECK(kTarget, ParseCodeNumber(ShortString(text)) == fuzz::CodeNumber(text),
             "the number of the whole text");

  FUZZ_CHECK(kTarget, screen.cursor_column >= 1 && screen.cursor_column <= screen.width,
             "the cursor's column is off the screen");
  FUZZ_CHECK(kTarget, screen.cursor_row >= 1 && screen.cursor_row <= screen.height,
             "the cursor's row is off the screen");
  FUZZ_CHECK(kTarget, (the_console.CurrentAttribute & 0x70) == (attribute & 0x70),
             "the background bits changed");
  FUZZ_CHECK(kTarget, the_console.CurrentAttribute == pen, "the attribute is not the last code's");
  FUZZ_CHECK(kTarget, screen.cursor_column == expected.column && screen.cursor_row == expected.row,
             "the cursor is at " + std::to_string(screen.cursor_column) + "," +
                 std::to_string(screen.cursor_row) + ", not after the visible characters at " +
                 std::to_string(expected.column) + "," + std::to_string(expected.row));
  for (int r = 1; r <= screen.height; ++r) {
    for (int c = 1; c <= screen.width; ++c) {
      const Cell& cell = CellAt(screen, c, r);
      const fuzz::PcCell& want = expected.At(c, r);
      if (cell.character != want.character || cell.attribute != want.attribute ||
          cell.drawn != want.drawn || cell.placeholder) {
        fuzz::Fail(kTarget, "cell " + std::to_string(c) + "," + std::to_string(r) + " differs");
      }
    }
  }
  return 0;
}
