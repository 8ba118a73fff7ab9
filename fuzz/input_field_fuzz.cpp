// ReadMessageField with any key bytes from a pipe: the text holds only the
// characters 32 to 126, at most the field's length, and is what the keys type
// (a reference editing of the decoded keys); the cursor stands right after
// the text, and the field's cells show the text in the input colour and fill
// characters in the fill colour.
//
// Input: column, length, row, input and fill colours (1 byte each, the field
// placed so that it and the cell after it fit in one row), the fill
// character (a glyph), then the key bytes. An Enter always follows them.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/control_codes.h"
#include "console/input_field.h"
#include "console/key_codes.h"
#include "console/key_decoder.h"
#include "console/screen_model.h"
#include "fuzz_support.h"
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

// What the field's rules make of the keys the decoder finds in the bytes, as
// a pipe gives them: a line of text, in which a line feed is Enter and an
// Escape before a line end is a key of its own.
std::string ReferenceText(const std::string& bytes, std::size_t length) {
  using namespace mirvak;
  std::string text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const bool escape_before_line_end =
        bytes[at] == kEscape && at + 1 < bytes.size() &&
        (bytes[at + 1] == kLineFeed || bytes[at + 1] == kCarriageReturn);
    const mirvak::DecodedKey key =
        mirvak::DecodeKey(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                          escape_before_line_end ? 1 : bytes.size() - at, false);
    at += key.consumed;
    if (key.kind != mirvak::DecodedKey::Kind::kKey || key.code == kExtendedKey) continue;
    if (key.code == kCarriageReturn || key.code == kLineFeed || key.code == kTab) return text;
    if (key.code == kBackspace) {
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
  // A NUL ends any sequence the keys leave open, so the Enter is a key of its own.
  const std::string keys = input.Rest() + std::string("\0\r", 2);
  const std::string expected = ReferenceText(keys, field.length);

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
