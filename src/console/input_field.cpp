#include "console/input_field.h"

#include "console/console.h"
#include "console/control_codes.h"
#include "console/key_codes.h"

namespace mirvak {

ShortString ReadMessageField(std::uint8_t max_length, std::uint8_t column, std::uint8_t row,
                             std::uint8_t input_colour, std::uint8_t fill_colour,
                             std::uint8_t fill_character) {
  MoveCursor(column, row);
  SetForeground(fill_colour);
  // The fill in one write and the backspaces in another, so the terminal
  // gets one run of glyphs and one cursor move.
  ShortString fill;
  ShortString back;
  for (int i = 0; i < max_length; ++i) {
    fill.Append(static_cast<char>(fill_character));
    back.Append(static_cast<char>(kBackspace));
  }
  if (max_length > 0) {
    WriteChecked(Placeholder{fill});
    WriteChecked(back);
  }
  SetForeground(input_colour);

  ShortString one_fill;
  one_fill.Append(static_cast<char>(fill_character));
  ShortString text;
  for (;;) {
    const std::uint8_t key = ReadKeystroke();
    if (key == kExtendedKey) {
      ReadKeystroke();  // its scan code: extended keys are ignored
      continue;
    }
    if (key == kCarriageReturn || key == kTab) return text;  // Enter or Tab
    if (key == kBackspace) {
      if (text.empty()) continue;
      text.DropLast();
      WriteChecked(static_cast<char>(kBackspace));
      SetForeground(fill_colour);
      WriteChecked(Placeholder{one_fill});
      SetForeground(input_colour);
      WriteChecked(static_cast<char>(kBackspace));
      continue;
    }
    if (key >= 32 && key <= 126 && text.length() < max_length) {
      text.Append(static_cast<char>(key));
      WriteChecked(static_cast<char>(key));
    }
  }
}

}  // namespace mirvak
