#include "console/input_field.h"

#include "console/console.h"
#include "console/key_codes.h"
#include "runtime/control_codes.h"
#include "runtime/failure.h"

namespace mirvak {
namespace {

void Put(std::uint8_t character) {
  WriteText(static_cast<char>(character));
  CheckFailure();
}

void Put(const ShortString& text) {
  WriteText(text);
  CheckFailure();
}

// The fill stands in for text still to come.
void PutFill(const ShortString& fill) {
  WritePlaceholder(fill);
  CheckFailure();
}

}  // namespace

ShortString ReadMessageField(std::uint8_t max_length, std::uint8_t column, std::uint8_t row,
                             std::uint8_t input_colour, std::uint8_t fill_colour,
                             std::uint8_t fill_character) {
  MoveCursor(column, row);
  SetForeground(fill_colour);
  // The fill in one write and the way back in another: the terminal gets one
  // run of glyphs and one cursor move.
  ShortString fill;
  ShortString back;
  for (int i = 0; i < max_length; ++i) {
    fill.Append(static_cast<char>(fill_character));
    back.Append(static_cast<char>(kBackspace));
  }
  if (max_length > 0) {
    PutFill(fill);
    Put(back);
  }
  SetForeground(input_colour);

  ShortString one_fill;
  one_fill.Append(static_cast<char>(fill_character));
  ShortString text;
  for (;;) {
    const std::uint8_t key = ReadKeystroke();
    if (key == kExtendedKey) {
      ReadKeystroke();  // the scan code: no key of its own
      continue;
    }
    if (key == kCarriageReturn || key == kTab) return text;  // Enter or Tab
    if (key == kBackspace) {
      if (text.empty()) continue;
      text.DropLast();
      Put(kBackspace);
      SetForeground(fill_colour);
      PutFill(one_fill);
      SetForeground(input_colour);
      Put(kBackspace);
      continue;
    }
    if (key >= 32 && key <= 126 && text.length() < max_length) {
      text.Append(static_cast<char>(key));
      Put(key);
    }
  }
}

}  // namespace mirvak
