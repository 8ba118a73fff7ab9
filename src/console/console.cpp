#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/key_codes.h"
#include "console/keyboard.h"
#include "console/locale_charset.h"
#include "console/renderer.h"
#include "console/screen_output.h"
#include "console/terminal_modes.h"
#include "console/transcript.h"
#include "runtime/control_codes.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "runtime/system_calls.h"

namespace mirvak {

// Process-wide: the exit steps and the signal handlers reach it, to hand
// over the last frame and reset the terminal.
Console the_console;

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBackgroundBits = 0x70;

std::unique_ptr<ScreenOutput> ChooseOutput(const ScreenModel& screen, int fd,
                                           bool output_is_terminal, bool utf8_glyphs) {
  if (output_is_terminal) {
    TerminalCapabilities caps = LoadTerminalCapabilities(std::getenv("TERM"), fd);
    if (caps.cursor_addressing) {
      return std::make_unique<Renderer>(std::move(caps), utf8_glyphs, screen.width, screen.height);
    }
  }
  // A terminal drawn on in raw mode has no output processing: it needs CR LF.
  return std::make_unique<Transcript>(utf8_glyphs, output_is_terminal ? "\r\n" : "\n");
}

// Hands the frame for `point` to the terminal in one write; the run's last
// one ends with the reset bytes. A failed write is the pending failure.
void Present(Console& console, FramePoint point) {
  console.output->Present(console.screen, point, console.frame);
  if (point == FramePoint::kAtEnd) {
    console.frame.append(console.reset_bytes, console.reset_length);
  }
  console.changed_since_frame = false;
  if (console.frame.empty()) return;
  if (!SysWriteAll(console.output_fd, console.frame.data(), console.frame.size())) {
    SetFailure(FailureFromErrno(errno));
  }
  console.frame.clear();
}

void Write(Console& console, std::string_view text, bool placeholder = false) {
  if (IsFailurePending()) return;
  console.output->Write(console.screen, text, console.CurrentAttribute, placeholder);
  console.changed_since_frame = true;
}

// The exit steps. With nothing drawn since the last frame the terminal is left
// as it is. Their writes' failures go unreported: the report has its own to
// tell, and at the end nobody is left to tell.
void PresentBeforeReport() {
  if (the_console.changed_since_frame) Present(the_console, FramePoint::kBeforeReport);
}

void CloseConsole() {
  Present(the_console, FramePoint::kAtEnd);
  RestoreTerminalModes();
}

// A frame not presented yet stays unshown: a signal handler may not build it.
void RestoreFromSignal() {
  if (the_console.reset_length > 0) {
    SysWriteAll(the_console.output_fd, the_console.reset_bytes, the_console.reset_length);
  }
  RestoreTerminalModes();
}

}  // namespace

void InitConsole(int input_fd, int out_fd) {
  Console& console = the_console;
  console = Console{};
  console.output_fd = out_fd;
  console.keyboard.fd = input_fd;

  const bool output_is_terminal = IsTerminal(out_fd);
  const std::optional<TerminalCells> size =
      output_is_terminal ? TerminalSize(out_fd) : std::nullopt;
  ResetScreen(console.screen, size ? size->columns : kDefaultColumns,
              size ? size->rows : kDefaultRows);
  console.output =
      ChooseOutput(console.screen, out_fd, output_is_terminal, EnvironmentLocaleIsUtf8());

  const std::string reset = console.output->ResetSequence();
  console.reset_length = std::min(reset.size(), sizeof console.reset_bytes);
  std::memcpy(console.reset_bytes, reset.data(), console.reset_length);

  ExitSteps steps;
  steps.present_console = PresentBeforeReport;
  steps.close_console = CloseConsole;
  steps.restore_console_from_signal = RestoreFromSignal;
  InstallExitSteps(steps);
  // With the keys from a pipe the terminal drawn on still needs raw mode: the
  // renderer's line feeds keep the column only without output processing,
  // and keys typed there must not echo over the screen.
  console.keyboard.from_terminal = EnterRawMode(input_fd);
  if (!console.keyboard.from_terminal && !IsFailurePending()) EnterRawMode(out_fd);
  CheckFailure();
}

void ClearScreen() {
  Console& console = the_console;
  console.output->Clear(console.screen, console.CurrentAttribute);
  console.changed_since_frame = true;
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  Console& console = the_console;
  console.output->MoveCursor(console.screen, column, row);
  console.changed_since_frame = true;
}

void SetForeground(std::uint8_t colour) {
  std::uint8_t& attribute = the_console.CurrentAttribute;
  if (colour > 15) colour = static_cast<std::uint8_t>((colour % 16) | kBlinkBit);
  attribute = static_cast<std::uint8_t>((attribute & kBackgroundBits) | colour);
}

void WriteText(char character) {
  Write(the_console, std::string_view(&character, 1));
}

void WriteText(const ShortString& text) {
  Write(the_console, text.view());
}

void WriteText(std::int32_t value) {
  char digits[12];
  const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Write(the_console, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void WritePlaceholder(const ShortString& text) {
  Write(the_console, text.view(), true);
}

void WriteLineEnd() {
  constexpr char kCrLf[] = {kCarriageReturn, kLineFeed};
  Write(the_console, std::string_view(kCrLf, sizeof kCrLf));
}

void WriteChecked(char character) {
  WriteText(character);
  CheckFailure();
}

void WriteChecked(const ShortString& text) {
  WriteText(text);
  CheckFailure();
}

void WriteChecked(std::int32_t value) {
  WriteText(value);
  CheckFailure();
}

void WriteChecked(Placeholder fill) {
  WritePlaceholder(fill.text);
  CheckFailure();
}

void WriteChecked(LineEnd) {
  WriteLineEnd();
  CheckFailure();
}

void ShowDrawn() {
  Console& console = the_console;
  if (IsFailurePending() || !console.changed_since_frame) return;
  Present(console, FramePoint::kBeforeLongStep);
}

std::uint8_t ReadKeystroke() {
  Console& console = the_console;
  if (console.second_code != 0) {
    const std::uint8_t code = console.second_code;
    console.second_code = 0;
    return code;
  }
  if (!IsFailurePending()) Present(console, FramePoint::kBeforeKeys);
  CheckFailure();
  std::uint8_t code = 0;
  std::uint8_t scan_code = 0;
  if (!NextKey(console.keyboard, code, scan_code)) {
    // Keys from no terminal whose read failed: the failure is reported.
    CheckFailure();
    // The operator's terminal is gone, or the piped keys ran out on an empty
    // line: end the run as if nothing had been typed.
    EndRun(0);
  }
  if (code == kExtendedKey) console.second_code = scan_code;
  return code;
}

const ScreenModel& ConsoleScreen() {
  return the_console.screen;
}

}  // namespace mirvak
