/*
 * Splits a string at each bar in one left-to-right pass. WritePiped writes the run before a bar
 * first, so that it keeps the colour in force, then has ParseCodeNumber read the next two
 * characters and sets the result as foreground. A malformed code yields 0 and so selects colour 0.
 */
#include "console/pipe_writer.h"

#include "console/console.h"

namespace mirvak {
namespace {

constexpr char kPipe = '|';

int DigitValue(char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hexadecimal) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::int32_t ParseCodeNumber(ShortString text) {
  const std::string_view s = text.view();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i == s.size()) return 0;

  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
    if (i == s.size()) return 0;
  }
  const bool hexadecimal = s[i] == '$';
  if (hexadecimal) ++i;
  if (i == s.size()) return 0;

  // Wraps as 32-bit arithmetic does; codes are only two characters anyway.
  std::uint32_t value = 0;
  for (; i < s.size(); ++i) {
    const int digit = DigitValue(s[i], hexadecimal);
    if (digit < 0) return 0;
    value = value * (hexadecimal ? 16u : 10u) + static_cast<std::uint32_t>(digit);
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

void WritePiped(ShortString text) {
  const std::string_view s = text.view();
  std::size_t run_start = 0;
  const auto write_run = [&s, &run_start](std::size_t end) {
    // A code cut short by the end of the text leaves run_start past it, where substr would throw.
    if (run_start >= end) return;
    WriteChecked(ShortString(s.substr(run_start, end - run_start)));
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != kPipe) continue;
    write_run(i);
    const std::int32_t code = ParseCodeNumber(ShortString(s.substr(i + 1, 2)));
    SetForeground(static_cast<std::uint8_t>(code & 0xFF));
    // The loop still visits the two skipped characters: in "|1|05" the bar at index 2 starts a
    // code too, giving 0, then 5.
    run_start = i + 3;
  }
  write_run(s.size());
}

}  // namespace mirvak
