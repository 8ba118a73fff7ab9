// The text console the program draws on and reads keys from, on a PC console's
// terms: W x H cells of code page 437 characters with a colour attribute, a
// cursor, and single keys without echo.
//
// The operations change the screen model; the terminal gets what they drew
// as one frame, in one write, before each wait for keys, before a failure
// report and at the end of the run. The writes (WriteText, WritePlaceholder,
// WriteLineEnd) do nothing while a failure is pending; ClearScreen,
// MoveCursor, SetForeground and ReadKeystroke act regardless. A frame that
// cannot reach the terminal before a wait for keys becomes the pending
// failure, checked there; at the end nothing is left to report it to.
#pragma once

#include <cstdint>

#include "console/screen_model.h"
#include "runtime/short_string.h"

namespace mirvak {

// Foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
extern std::uint8_t CurrentAttribute;

// Binds the console to the terminal on `input_fd` and `output_fd` (standard
// input and output for the program): takes the screen size (80 x 25 when the
// terminal cannot tell it), switches the terminal to raw mode and installs
// the exit steps that restore it. Neither clears nor moves anything. A
// terminal that cannot be switched to raw mode ends the run with the standard
// failure report, in the modes it was found in. Output that is no terminal,
// or a terminal without cursor addressing, gets a plain transcript of the
// screen (transcript.h); keys from no terminal are read as a line
// (keyboard.h).
void InitConsole(int input_fd = 0, int output_fd = 1);

void ClearScreen();
void MoveCursor(std::uint8_t column, std::uint8_t row);
void SetForeground(std::uint8_t colour);
void WriteText(char character);
void WriteText(const ShortString& text);
void WriteText(std::int32_t value);
// Writes `text` like WriteText, as cells that stand in for text still to
// come (the input field's fill): the screen shows them, a transcript leaves
// them out.
void WritePlaceholder(const ShortString& text);
void WriteLineEnd();
// Hands what was drawn since the last frame to the terminal now, as one
// frame, before a step that may take a while (the delivery walk), so that the
// screen shows what comes before it. A failed write is the pending failure.
void ShowDrawn();
// One key code; an extended key gives 0 now and its scan code on the next call.
// End of input ends the run with exit code 0; keys from no terminal whose
// read fails end it with the standard failure report.
std::uint8_t ReadKeystroke();

// The model of the screen, for tests.
const ScreenModel& ConsoleScreen();

}  // namespace mirvak
