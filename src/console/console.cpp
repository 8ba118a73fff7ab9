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

#include "console/control_codes.h"
#include "console/key_codes.h"
#include "console/keyboard.h"
#include "console/locale_charset.h"
#include "console/renderer.h"
#include "console/screen_output.h"
#include "console/terminal_modes.h"
#include "console/transcript.h"
#include "host/system_calls.h"
#include "host/terminal.h"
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

std::unique_ptr<ScreenOutput> MakeOutput(OutputKind kind, TerminalCapabilities caps,
                                         const ScreenModel& screen, GlyphSet glyphs,
                                         bool output_is_terminal, bool keys_from_terminal) {
  if (kind == OutputKind::kScreen) {
    return std::make_unique<Renderer>(std::move(caps), glyphs, screen.width, screen.height);
  }
  // A terminal drawn on has no output processing: it needs CR LF.
  return std::make_unique<Transcript>(glyphs, output_is_terminal ? "\r\n" : "\n",
                                      keys_from_terminal);
}

// Switches the keyboard's terminal and the one drawn on to raw mode; returns
// whether the keys come from a terminal. On two descriptors the terminals are
// switched one by one, even when they are one terminal: the restore puts
// them back in reverse, which ends in the modes found.
bool SwitchToRawMode(int input_fd, int output_fd, bool output_is_terminal) {
  if (input_fd == output_fd) {
    return EnterRawMode(input_fd, output_is_terminal ? TerminalUse::kDrawing : TerminalUse::kKeys);
  }
  const bool keys_from_terminal = EnterRawMode(input_fd, TerminalUse::kKeys);
  if (output_is_terminal && !IsFailurePending()) EnterRawMode(output_fd, TerminalUse::kDrawing);
  return keys_from_terminal;
}

// Hands the frame for `point` to the terminal in one write; the run's last
// one ends with the reset bytes. A failed write is the pending failure.
//
// While the frame is on its way a handler writes the longer of the endings
// before and after it, which ends below whatever part of it has arrived.
void Present(Console& console, FramePoint point) {
  console.output->Present(console.screen, point, console.frame);
  if (point == FramePoint::kAtEnd) console.frame += console.output->ResetSequence();
  console.changed_since_frame = false;
  const auto ending =
      static_cast<std::sig_atomic_t>(console.output->SignalEndingLength(console.screen));
  if (ending > console.signal_ending_length) console.signal_ending_length = ending;
  if (!console.frame.empty() &&
      !SysWriteAll(console.output_fd, console.frame.data(), console.frame.size())) {
    SetSystemFailure(errno, "writing the screen");
  }
  console.frame.clear();
  console.signal_ending_length = ending;
}

void Write(Console& console, std::string_view text, bool placeholder = false) {
  if (IsFailurePending()) return;
  console.output->Write(console.screen, text, console.CurrentAttribute, placeholder);
  console.changed_since_frame = true;
}

// The exit steps. Before a report the frame may be no more than the move
// that puts the report below the screen. Their writes' failures go
// unreported: the report has its own to tell, and at the end nobody is left
// to tell.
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
  if (length > 0) SysWriteAll(console.output_fd, console.signal_ending.data(), length);
  RestoreTerminalModes();
}

}  // namespace

OutputChoice ChooseOutput(bool output_is_terminal, bool cursor_addressing,
                          std::optional<TerminalCells> size) {
  const TerminalCells cells = size.value_or(TerminalCells{kDefaultColumns, kDefaultRows});
  if (output_is_terminal && cursor_addressing && cells.columns >= kScreenColumnsNeeded &&
      cells.rows >= kScreenRowsNeeded) {
    return {OutputKind::kScreen, cells.columns, cells.rows};
  }
  return {OutputKind::kPlain, kDefaultColumns, kDefaultRows};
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
  const OutputChoice choice = ChooseOutput(output_is_terminal, caps.cursor_addressing, size);
  ResetScreen(console.screen, choice.columns, choice.rows);

  // Installed before the switch, so that a signal during it puts the modes
  // back; nothing is drawn before the output is made.
  ExitSteps steps;
  steps.present_console = PresentBeforeReport;
  steps.close_console = CloseConsole;
  steps.restore_console_from_signal = RestoreFromSignal;
  InstallExitSteps(steps);
  // With the keys from a pipe the terminal drawn on still needs raw mode: the
  // renderer's line feeds keep the column only without output processing,
  // and keys typed there must not echo over the screen.
  if (given_keys) {
    console.keyboard.given = given_keys;
    console.keyboard.from_terminal = false;
    if (output_is_terminal) EnterRawMode(out_fd, TerminalUse::kDrawing);
  } else {
    console.keyboard.from_terminal = SwitchToRawMode(input_fd, out_fd, output_is_terminal);
  }
  console.output = MakeOutput(choice.kind, std::move(caps), console.screen, EnvironmentGlyphs(),
                              output_is_terminal, console.keyboard.from_terminal);
  console.signal_ending = console.output->SignalEnding();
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
    // line: nothing was typed.
    EndRun(NothingSentStatus(console.keyboard.from_terminal));
  }
  if (code == kExtendedKey) console.second_code = scan_code;
  return code;
}

bool KeysFromTerminal() {
  return the_console.keyboard.from_terminal;
}

const ScreenModel& ConsoleScreen() {
  return the_console.screen;
}

}  // namespace mirvak
