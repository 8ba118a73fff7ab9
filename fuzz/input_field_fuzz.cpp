// ReadMessageField with key bytes of every kind from a pipe: the text holds
// only the characters 32 to 126, at most the field's length, and is what the
// keys type (a reference editing of the keys that key_support.h works out
// from the PC key table, not from the program's decoder); the cursor stands
// right after the text, and the field's cells show the text in the input
// colour and fill characters in the fill colour.
//
// Input: column, length, row, input and fill colours (1 byte each, the field
// placed so that it and the cell after it fit in one row), the fill
// character (a glyph), then the kinds of key. An Enter always follows them.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/control_codes.h"
#include "console/input_field.h"
#include "console/screen_model.h"
#include "fuzz_support.h"
#include "key_support.h"
#include "runtime/failure.h"

namespace {

constexpr char kTarget[] = "input_field";

struct Field {
  std::uint8_t length, column, row, input_colour, fill_colour, fill_character;
  mirvak::ShortString text;
};

void Read(void* context) {
  auto& field = *static_cast<Field*>(context);
  field.text = mirvak::ReadMessageField(field.length, field.column, field.row, field.input_colour,
                                        field.fill_colour, field.fill_character);
}

// What the field's rules make of the keys the bytes stand for, as
// key_support.h works them out for a pipe: a line of text, ended by Enter
// (a carriage return or line feed) or Tab.
std::string ReferenceText(const std::vector<mirvak::fuzz::ExpectedKey>& keys, std::size_t length) {
  std::string text;
  for (const mirvak::fuzz::ExpectedKey& key : keys) {
    if (key.dropped || key.code == 0) continue;  // an extended key goes whole
    if (key.code == '\r' || key.code == '\n' || key.code == '\t') return text;
    if (key.code == '\b') {
      if (!text.empty()) text.pop_back();
    } else if (key.code >= 32 && key.code <= 126 && text.size() < length) {
      text += static_cast<char>(key.code);
    }
  }
  FUZZ_CHECK(kTarget, false, "the keys hold no Enter");
  return text;
}

std::uint8_t WithForeground(std::uint8_t attribute, std::uint8_t colour) {
  if (colour > 15) colour = static_cast<std::uint8_t>((colour % 16) | 0x80);
  return static_cast<std::uint8_t>((attribute & 0x70) | colour);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  static const int screen_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  fuzz::ByteReader input(data, size);
  constexpr int kWidth = 80;
  constexpr int kHeight = 25;
  Field field{};
  field.column = static_cast<std::uint8_t>(1 + input.Byte() % kWidth);
  field.length = static_cast<std::uint8_t>(input.Byte() % (kWidth - field.column + 1));
  field.row = static_cast<std::uint8_t>(1 + input.Byte() % kHeight);
  field.input_colour = input.Byte();
  field.fill_colour = input.Byte();
  // A glyph: the console's control codes (bell, backspace, line feed, carriage
  // return) would move the cursor instead of filling a cell.
  field.fill_character = input.Byte();
  if (field.fill_character == kBell || field.fill_character == kBackspace ||
      field.fill_character == kLineFeed || field.fill_character == kCarriageReturn) {
    field.fill_character = 0xF9;
  }
  // The rest are kinds of key; an Enter ends them. Far less than a pipe holds.
  mirvak::fuzz::KeyScript script = mirvak::fuzz::BuildKeyScript(input, true, 16000);
  const std::string keys = script.bytes + "\r";
  script.keys.push_back({false, 1, '\r', 0});
  const std::string expected = ReferenceText(script.keys, field.length);

  int pipe_ends[2];
  FUZZ_CHECK(kTarget, pipe(pipe_ends) == 0, "no pipe");
  FUZZ_CHECK(kTarget,
             write(pipe_ends[1], keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()),
             "the keys did not fit the pipe");
  close(pipe_ends[1]);
  TakeFailure();
  InitConsole(pipe_ends[0], screen_output);
  ClearScreen();
  const int ended = fuzz::RunTrapped(Read, &field);
  close(pipe_ends[0]);
  FUZZ_CHECK(kTarget, ended == -1, "the run ended with code " + std::to_string(ended));

  const std::string_view text = field.text.view();
  for (const char c : text) {
    FUZZ_CHECK(kTarget, c >= 32 && c <= 126, "a character outside 32 to 126");
  }
  FUZZ_CHECK(kTarget, text.size() <= field.length, "longer than the field");
  FUZZ_CHECK(kTarget, text == expected, "not the text the keys type");
  const ScreenModel& screen = the_console.screen;
  FUZZ_CHECK(kTarget,
             screen.cursor_row == field.row &&
                 screen.cursor_column == field.column + static_cast<int>(text.size()),
             "the cursor is not right after the text");
  const std::uint8_t input_attribute = WithForeground(0x07, field.input_colour);
  const std::uint8_t fill_attribute = WithForeground(0x07, field.fill_colour);
  for (int i = 0; i < field.length; ++i) {
    const Cell& cell = CellAt(screen, field.column + i, field.row);
    const bool typed = i < static_cast<int>(text.size());
    FUZZ_CHECK(
        kTarget,
        cell.character == (typed ? static_cast<std::uint8_t>(text[i]) : field.fill_character) &&
            cell.attribute == (typed ? input_attribute : fill_attribute),
        "field cell " + std::to_string(i + 1) + " shows the wrong character or colour");
  }
  return 0;
}
