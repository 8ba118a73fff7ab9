#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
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

std::uint8_t CurrentAttribute = 0x07;

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr std::uint8_t kBlinkBit = 0x80;
constexpr std::uint8_t kBackgroundBits = 0x70;

ScreenModel screen;
// The screen renderer or the plain transcript (ChooseOutput).
std::unique_ptr<ScreenOutput> output;
Keyboard keyboard;
int output_fd = 1;
std::uint8_t second_code = 0;
// The frame being handed to the terminal; kept for its storage.
std::string frame;
// An operation has changed the screen since the last frame.
bool changed_since_frame = false;

// What the exit steps send after the last frame, from a signal handler too:
// prepared at start-up, since a signal handler may not build it.
char reset_bytes[64];
std::size_t reset_length = 0;

// A terminal with cursor addressing gets the screen; anything else (a file, a
// pipe, a terminal like "dumb") a plain transcript of it.
std::unique_ptr<ScreenOutput> ChooseOutput(int fd, bool output_is_terminal, bool utf8_glyphs) {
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
// one ends with the reset bytes. Returns false with errno set when the write
// fails.
bool Present(FramePoint point) {
  output->Present(screen, point, frame);
  if (point == FramePoint::kAtEnd) frame.append(reset_bytes, reset_length);
  changed_since_frame = false;
  if (frame.empty()) return true;
  const bool written = SysWriteAll(output_fd, frame.data(), frame.size());
  frame.clear();
  return written;
}

// A write of ConsoleOutput: nothing while a failure is pending.
void Write(std::string_view text, bool placeholder = false) {
  if (IsFailurePending()) return;
  output->Write(screen, text, CurrentAttribute, placeholder);
  changed_since_frame = true;
}

// The report follows what the operations before it drew, and nothing else:
// with none since the last frame the terminal is left as it is. The report
// has a failure of its own to tell, so this write's is not.
void PresentBeforeReport() {
  if (changed_since_frame) Present(FramePoint::kBeforeReport);
}

void CloseConsole() {
  Present(FramePoint::kAtEnd);
  RestoreTerminalModes();
}

// A frame not presented yet stays unshown: a signal handler may not build it.
void RestoreFromSignal() {
  if (reset_length > 0) SysWriteAll(output_fd, reset_bytes, reset_length);
  RestoreTerminalModes();
}

}  // namespace

void InitConsole(int input_fd, int out_fd) {
  output_fd = out_fd;
  keyboard = Keyboard{};
  keyboard.fd = input_fd;
  second_code = 0;

  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  const bool output_is_terminal = IsTerminal(out_fd);
  if (output_is_terminal && !TerminalSize(out_fd, columns, rows)) {
    columns = kDefaultColumns;
    rows = kDefaultRows;
  }
  ResetScreen(screen, columns, rows);
  output = ChooseOutput(out_fd, output_is_terminal, EnvironmentLocaleIsUtf8());
  frame.clear();
  changed_since_frame = false;

  // The terminal cannot tell the colours under the cursor: start from light
  // grey on black, the PC console's default; background 0 is drawn as the
  // terminal's own background.
  CurrentAttribute = 0x07;

  const std::string reset = output->ResetSequence();
  reset_length = std::min(reset.size(), sizeof reset_bytes);
  std::memcpy(reset_bytes, reset.data(), reset_length);

  ExitSteps steps;
  steps.present_console = PresentBeforeReport;
  steps.close_console = CloseConsole;
  steps.restore_console_from_signal = RestoreFromSignal;
  InstallExitSteps(steps);
  // With the keys from a pipe the terminal drawn on still needs raw mode: the
  // renderer's line feeds keep the column only without output processing,
  // and keys typed there must not echo over the screen. A terminal that
  // cannot be switched ends the run with the failure, in the modes it was
  // found in: in those, keys would echo over the screen and Enter would not
  // end the field. Keys from a terminal are keys; from anything else they
  // are a line of text.
  keyboard.from_terminal = EnterRawMode(input_fd);
  bool raw = keyboard.from_terminal;
  if (!raw && errno == ENOTTY) raw = EnterRawMode(out_fd);
  if (!raw && errno != ENOTTY) {
    SetFailure(FailureFromErrno(errno));
    CheckFailure();
  }
}

void ClearScreen() {
  output->Clear(screen, CurrentAttribute);
  changed_since_frame = true;
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  output->MoveCursor(screen, column, row);
  changed_since_frame = true;
}

void SetForeground(std::uint8_t colour) {
  if (colour > 15) colour = static_cast<std::uint8_t>((colour % 16) | kBlinkBit);
  CurrentAttribute = static_cast<std::uint8_t>((CurrentAttribute & kBackgroundBits) | colour);
}

void WriteText(char character) {
  Write(std::string_view(&character, 1));
}

void WriteText(const ShortString& text) {
  Write(text.view());
}

void WriteText(std::int32_t value) {
  char digits[12];
  const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void WritePlaceholder(const ShortString& text) {
  Write(text.view(), true);
}

void WriteLineEnd() {
  constexpr char kLineEnd[] = {kCarriageReturn, kLineFeed};
  Write(std::string_view(kLineEnd, sizeof kLineEnd));
}

void ShowDrawn() {
  if (IsFailurePending() || !changed_since_frame) return;
  if (!Present(FramePoint::kBeforeLongStep)) SetFailure(FailureFromErrno(errno));
}

std::uint8_t ReadKeystroke() {
  if (second_code != 0) {
    const std::uint8_t code = second_code;
    second_code = 0;
    return code;
  }
  // What is drawn goes out before the wait: a frame that cannot reach the
  // terminal is the run's failure.
  if (!IsFailurePending() && !Present(FramePoint::kBeforeKeys)) {
    SetFailure(FailureFromErrno(errno));
  }
  CheckFailure();
  std::uint8_t code = 0;
  std::uint8_t scan_code = 0;
  if (!NextKey(keyboard, code, scan_code)) {
    // Keys from no terminal whose read failed: the line may be cut short,
    // and the failure is reported.
    if (!keyboard.from_terminal && keyboard.read_error != 0) {
      SetFailure(FailureFromErrno(keyboard.read_error));
      CheckFailure();
    }
    // The operator's terminal is gone, or the piped keys ran out on an empty
    // line: end the run as if nothing had been typed.
    EndRun(0);
  }
  if (code == kExtendedKey) second_code = scan_code;
  return code;
}

const ScreenModel& ConsoleScreen() {
  return screen;
}

}  // namespace mirvak
