#include "console/console.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/control_codes.h"
#include "console/key_codes.h"
#include "console/keyboard.h"
#include "console/locale_charset.h"
#include "console/renderer.h"
#include "console/screen_output.h"
#include "console/terminal_modes.h"
#include "console/transcript.h"
#include "host/system_calls.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"

namespace mirvak {

// Process-wide: the exit steps and the signal handlers reach it, to hand
// over the last frame and reset the terminal.
Console the_console;

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBackgroundBits = 0x70;

// Switches the keyboard's terminal (unless the keys are given) and the one
// drawn on to raw mode; returns whether the keys come from a terminal. On two
// descriptors the terminals are switched one by one, even when they are one
// terminal: the restore puts them back in reverse, which ends in the modes
// found. With the keys from a pipe the terminal drawn on still needs raw
// mode: the renderer's line feeds keep the column only without output
// processing, and keys typed there must not echo over the screen.
bool SwitchToRawMode(int input_fd, int output_fd, bool output_is_terminal, bool keys_given) {
  bool keys_from_terminal = false;
  if (!keys_given) {
    if (input_fd == output_fd) {
      return EnterRawMode(input_fd,
                          output_is_terminal ? TerminalUse::kDrawing : TerminalUse::kKeys);
    }
    keys_from_terminal = EnterRawMode(input_fd, TerminalUse::kKeys);
  }
  if (output_is_terminal && !IsFailurePending()) EnterRawMode(output_fd, TerminalUse::kDrawing);
  return keys_from_terminal;
}

// Hands the frame for `point` to the terminal in one write; an empty frame
// (nothing changed) is no write. A failed write is the pending failure.
// While the frame is on its way a handler writes the longer of the endings
// before and after it (screen_output.h).
void Present(Console& console, FramePoint point) {
  const std::string frame = console.output->Present(console.screen, point);
  const auto ending =
      static_cast<std::sig_atomic_t>(console.output->SignalEnding(console.screen).size());
  if (ending > console.signal_ending_length) console.signal_ending_length = ending;
  if (!frame.empty() && !SysWriteAll(console.output_fd, frame.data(), frame.size())) {
    SetSystemFailure(errno, "writing the screen");
  }
  console.signal_ending_length = ending;
}

void Write(Console& console, std::string_view text, bool placeholder = false) {
  if (IsFailurePending()) return;
  console.output->Write(console.screen, text, console.CurrentAttribute, placeholder);
}

// The exit steps. Before a report the frame may be no more than the move
// that puts the report below the screen. Their writes' failures go
// unreported: the report has its own failure to report, and at the end no
// one is left to report to.
void PresentBeforeReport() {
  Present(the_console, FramePoint::kBeforeReport);
}

void CloseConsole() {
  Present(the_console, FramePoint::kAtEnd);
  RestoreTerminalModes();
}

// A frame not presented yet stays unshown: a signal handler may not build
// it. What was presented is ended as the last frame's signal ending says.
void RestoreFromSignal() {
  const Console& console = the_console;
  const auto length = static_cast<std::size_t>(console.signal_ending_length);
  if (length > 0) SysWriteAll(console.output_fd, console.signal_ending, length);
  RestoreTerminalModes();
}

}  // namespace

std::optional<TerminalCells> DrawnScreenSize(bool output_is_terminal, bool cursor_addressing,
                                             std::optional<TerminalCells> size) {
  const TerminalCells cells = size.value_or(TerminalCells{kDefaultColumns, kDefaultRows});
  if (output_is_terminal && cursor_addressing && cells.columns >= kScreenColumnsNeeded &&
      cells.rows >= kScreenRowsNeeded) {
    return cells;
  }
  return std::nullopt;
}

void InitConsole(int input_fd, int out_fd, const std::optional<std::string>& given_keys) {
  Console& console = the_console;
  console = Console{};
  console.output_fd = out_fd;
  console.keyboard.fd = input_fd;

  const bool output_is_terminal = IsTerminal(out_fd);
  const std::optional<TerminalCells> size =
      output_is_terminal ? TerminalSize(out_fd) : std::nullopt;
  TerminalCapabilities caps;
  if (output_is_terminal) caps = LoadTerminalCapabilities(std::getenv("TERM"), out_fd);
  const std::optional<TerminalCells> drawn =
      DrawnScreenSize(output_is_terminal, !caps.cursor_address.empty(), size);
  const TerminalCells cells = drawn.value_or(TerminalCells{kDefaultColumns, kDefaultRows});
  ResetScreen(console.screen, cells.columns, cells.rows);

  // Installed before the switch, so that a signal during it puts the modes
  // back; nothing is drawn before the output is made.
  ExitSteps steps;
  steps.present_console = PresentBeforeReport;
  steps.close_console = CloseConsole;
  steps.restore_console_from_signal = RestoreFromSignal;
  InstallExitSteps(steps);
  if (given_keys) {
    console.keyboard.held = *given_keys;
    console.keyboard.ended = true;
  }
  console.keyboard.from_terminal =
      SwitchToRawMode(input_fd, out_fd, output_is_terminal, given_keys.has_value());
  if (drawn) {
    console.output =
        std::make_unique<Renderer>(std::move(caps), EnvironmentGlyphs(), cells.columns, cells.rows);
  } else {
    // A terminal drawn on has no output processing: it needs CR LF.
    console.output = std::make_unique<Transcript>(
        EnvironmentGlyphs(), output_is_terminal ? "\r\n" : "\n", console.keyboard.from_terminal);
  }
  console.signal_ending = console.output->SignalEnding(console.screen).data();
  CheckFailure();
}

void ClearScreen() {
  Console& console = the_console;
  console.output->Clear(console.screen, console.CurrentAttribute);
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  Console& console = the_console;
  console.output->MoveCursor(console.screen, column, row);
}

void SetForeground(std::uint8_t colour) {
  std::uint8_t& attribute = the_console.CurrentAttribute;
  if (colour > 15) colour = static_cast<std::uint8_t>((colour % 16) | kBlinkBit);
  attribute = static_cast<std::uint8_t>((attribute & kBackgroundBits) | colour);
}

void WriteText(const ShortString& text) {
  Write(the_console, text.view());
}

void WriteLineEnd() {
  constexpr char kCrLf[] = {kCarriageReturn, kLineFeed};
  Write(the_console, std::string_view(kCrLf, sizeof kCrLf));
}

void WriteChecked(char character) {
  Write(the_console, std::string_view(&character, 1));
  CheckFailure();
}

void WriteChecked(const ShortString& text) {
  WriteText(text);
  CheckFailure();
}

void WriteChecked(std::int32_t value) {
  char digits[12];
  const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Write(the_console, std::string_view(digits, static_cast<std::size_t>(end - digits)));
  CheckFailure();
}

void WriteChecked(Placeholder fill) {
  Write(the_console, fill.text.view(), true);
  CheckFailure();
}

void WriteChecked(LineEnd) {
  WriteLineEnd();
  CheckFailure();
}

void ShowDrawn() {
  Console& console = the_console;
  if (IsFailurePending()) return;
  Present(console, FramePoint::kBeforeLongStep);
}

std::uint8_t ReadKeystroke() {
  Console& console = the_console;
  if (console.second_code != 0) {
    return std::exchange(console.second_code, 0);
  }
  if (!IsFailurePending()) Present(console, FramePoint::kBeforeKeys);
  CheckFailure();
  std::uint8_t code = 0;
  std::uint8_t scan_code = 0;
  if (!NextKey(console.keyboard, code, scan_code)) {
    CheckFailure();
    // The operator's terminal is gone, or the piped keys ran out on an empty
    // line: nothing was typed.
    EndRun(NothingSentStatus(console.keyboard.from_terminal));
  }
  if (code == kExtendedKey) console.second_code = scan_code;
  return code;
}

bool KeysFromTerminal() {
  return the_console.keyboard.from_terminal;
}

}  // namespace mirvak
