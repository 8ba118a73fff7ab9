// The text console the program draws on and reads keys from, on a PC
// console's terms: W x H cells of code page 437 characters with a colour
// attribute, a cursor, and single keys without echo. The operations change
// the screen model; the terminal gets what they drew as one frame, in one
// write, before each wait for keys, before a failure report and at the end;
// one that cannot reach the terminal is the pending failure, checked before
// the wait (at the end no one is left to report it to). WriteText,
// WriteLineEnd and WriteChecked do nothing while a failure is pending;
// ClearScreen, MoveCursor, SetForeground and ReadKeystroke act regardless.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/keyboard.h"
#include "console/screen_model.h"
#include "console/screen_output.h"
#include "console/terminal_modes.h"
#include "runtime/short_string.h"

namespace mirvak {

// The console's state, made fresh by InitConsole.
struct Console {
  // What a signal handler writes to end the output: the first
  // signal_ending_length bytes at signal_ending, where the output's
  // SignalEnding starts; none before the first frame. Declared before the
  // output, so that InitConsole's fresh console zeroes the length before it
  // frees the bytes.
  volatile std::sig_atomic_t signal_ending_length = 0;  // set at each frame
  const char* signal_ending = nullptr;
  ScreenModel screen;                    // what the program drew: the cells and the cursor
  std::unique_ptr<ScreenOutput> output;  // the renderer or the transcript, chosen at start
  Keyboard keyboard;                     // where the keys come from, and those read ahead
  std::uint8_t second_code = 0;          // an extended key's scan code, due on the next read
  int output_fd = 1;                     // what the frames are written to
  // Foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
  // Light grey on black at start, the PC console's default: the terminal
  // cannot tell the colours under the cursor. Background 0 is drawn as the
  // terminal's own background.
  std::uint8_t CurrentAttribute = 0x07;
};

// The one console, for CurrentAttribute's callers too.
extern Console the_console;

// The least terminal the screen is drawn on: the screens are laid out for
// 80 columns, and a failed delivery's line on row 10 ends with the cursor on
// row 11; on fewer rows that would scroll the banner away.
inline constexpr int kScreenColumnsNeeded = 80;
inline constexpr int kScreenRowsNeeded = 11;

// The size of the screen the renderer draws: the terminal's `size` (unknown:
// 80 x 25) on a terminal with cursor addressing and room for the screen;
// nothing for anything else, which gets the plain transcript of 80 x 25.
std::optional<TerminalCells> DrawnScreenSize(bool output_is_terminal, bool cursor_addressing,
                                             std::optional<TerminalCells> size);

// Binds a fresh console to `input_fd` and `output_fd`: chooses the output
// (DrawnScreenSize), switches the keyboard's terminal and the one drawn on to
// raw mode and installs the exit steps that restore them; neither clears nor
// moves anything. A terminal that cannot be switched ends the run with the
// failure report, in the modes it was found in. With `given_keys`, the keys
// are that text, a line as from a pipe, and `input_fd` is not read.
void InitConsole(int input_fd = 0, int output_fd = 1,
                 const std::optional<std::string>& given_keys = std::nullopt);

void ClearScreen();
void MoveCursor(std::uint8_t column, std::uint8_t row);
void SetForeground(std::uint8_t colour);
void WriteText(const ShortString& text);
void WriteLineEnd();
// Whether the keys come from a terminal, not as a line from a script.
bool KeysFromTerminal();

// A write, then CheckFailure: a character, a text or a number's digits as
// WriteText, kLineEnd as WriteLineEnd. A Placeholder's text is cells that
// stand in for text still to come (the input field's fill): the screen shows
// them, a transcript leaves them out.
struct Placeholder {
  const ShortString& text;
};
struct LineEnd {};
inline constexpr LineEnd kLineEnd{};
void WriteChecked(char character);
void WriteChecked(const ShortString& text);
void WriteChecked(std::int32_t value);
void WriteChecked(Placeholder fill);
void WriteChecked(LineEnd);
// A byte would be written as its number: say char or std::int32_t.
void WriteChecked(std::uint8_t) = delete;

// Presents the frame now, before a step that may take a while (the delivery
// walk), so that the screen shows what comes before it. A failed write is
// the pending failure.
void ShowDrawn();
// One key code; an extended key gives 0 now and its scan code on the next
// call. The end of the keys ends the run with NothingSentStatus; keys from
// no terminal whose read fails end it with the failure report.
std::uint8_t ReadKeystroke();

}  // namespace mirvak
