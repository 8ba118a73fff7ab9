#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/locale_charset.h"
#include "console/renderer.h"
#include "console/terminal_modes.h"
#include "console/transcript.h"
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

// Whether the output draws a screen (a terminal with cursor addressing) or is
// a plain stream of the text written (a file, a pipe, a terminal like "dumb").
enum class OutputKind { kScreen, kStream };

ScreenModel screen;
Renderer renderer;
Transcript transcript;
Keyboard keyboard;
OutputKind output_kind = OutputKind::kStream;
int output_fd = 1;
bool utf8_glyphs = false;
std::uint8_t second_code = 0;
// The program has waited for keys: its screen is drawn, and from then on it
// only moves down, so a transcript writes each row as the cursor leaves it.
// Before, it may still come back to a row (it does, to the input field).
bool waited_for_keys = false;

// What the signal-safe exit step writes: prepared at start-up, since a signal
// handler may not build it.
char reset_bytes[64];
std::size_t reset_length = 0;

// Hands what the operation produced to the terminal in one write. Returns false
// with errno set when the write fails.
bool Present() {
  if (output_kind == OutputKind::kScreen) {
    RenderModel(renderer, screen);
  } else {
    TranscribeClear(transcript, screen, renderer.out);
    if (waited_for_keys) TranscribeRowsAbove(transcript, screen, renderer.out);
  }
  if (renderer.out.empty()) return true;
  const bool written = SysWriteAll(output_fd, renderer.out.data(), renderer.out.size());
  renderer.out.clear();
  return written;
}

// A write operation of ConsoleOutput: nothing while a failure is pending, and
// its own failure left pending for the automatic check.
template <typename Body>
void OutputOperation(Body body) {
  if (IsFailurePending()) return;
  body();
  if (!Present()) SetFailure(FailureFromErrno(errno));
}

void Put(std::uint8_t character, bool placeholder = false) {
  if (output_kind == OutputKind::kScreen) {
    WriteModelCharacter(screen, character, CurrentAttribute, placeholder);
  } else {
    TranscribeCharacter(transcript, screen, character, CurrentAttribute, placeholder, renderer.out);
  }
}

// Before a wait for keys a transcript shows all that is drawn above the
// cursor and the prompt before it, so that a person reading it sees what the
// keys are for.
void ShowBeforeKeys() {
  if (output_kind != OutputKind::kStream) return;
  waited_for_keys = true;
  OutputOperation([] { TranscribeForKeys(transcript, screen, renderer.out); });
  CheckFailure();
}

void CloseConsole() {
  if (output_kind == OutputKind::kStream) TranscribeRest(transcript, screen, renderer.out);
  Present();
  if (reset_length > 0) SysWriteAll(output_fd, reset_bytes, reset_length);
  RestoreTerminalModes();
}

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
  waited_for_keys = false;
  utf8_glyphs = EnvironmentLocaleIsUtf8();

  int columns = kDefaultColumns;
  int rows = kDefaultRows;
  const bool output_is_terminal = IsTerminal(out_fd);
  if (output_is_terminal && !TerminalSize(out_fd, columns, rows)) {
    columns = kDefaultColumns;
    rows = kDefaultRows;
  }
  ResetScreen(screen, columns, rows);

  TerminalCapabilities caps = output_is_terminal
                                  ? LoadTerminalCapabilities(std::getenv("TERM"), out_fd)
                                  : TerminalCapabilities{};
  output_kind =
      output_is_terminal && caps.cursor_addressing ? OutputKind::kScreen : OutputKind::kStream;
  InitRenderer(renderer, std::move(caps), utf8_glyphs, screen.width, screen.height);
  // A terminal drawn on in raw mode has no output processing: it needs CR LF.
  InitTranscript(transcript, utf8_glyphs, output_is_terminal ? "\r\n" : "\n");

  // The terminal cannot tell the colours under the cursor: start from light
  // grey on black, the PC console's default; background 0 is drawn as the
  // terminal's own background.
  CurrentAttribute = 0x07;

  reset_length = 0;
  if (output_kind == OutputKind::kScreen) {
    const std::string reset = ResetSequence(renderer);
    reset_length = std::min(reset.size(), sizeof reset_bytes);
    std::memcpy(reset_bytes, reset.data(), reset_length);
  }

  ExitSteps steps;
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
  ClearModel(screen, CurrentAttribute);
  Present();
}

void MoveCursor(std::uint8_t column, std::uint8_t row) {
  MoveModelCursor(screen, column, row);
  Present();
}

void SetForeground(std::uint8_t colour) {
  if (colour > 15) colour = static_cast<std::uint8_t>((colour % 16) | kBlinkBit);
  CurrentAttribute = static_cast<std::uint8_t>((CurrentAttribute & kBackgroundBits) | colour);
}

void WriteText(char character) {
  OutputOperation([&] { Put(static_cast<std::uint8_t>(character)); });
}

void WriteText(const ShortString& text) {
  OutputOperation([&] {
    for (std::size_t i = 0; i < text.length(); ++i) Put(text[i]);
  });
}

void WriteText(std::int32_t value) {
  char digits[12];
  const char* const end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  OutputOperation([&] {
    for (const char* digit = digits; digit != end; ++digit) Put(static_cast<std::uint8_t>(*digit));
  });
}

void WritePlaceholder(const ShortString& text) {
  OutputOperation([&] {
    for (std::size_t i = 0; i < text.length(); ++i) Put(text[i], true);
  });
}

void WriteLineEnd() {
  OutputOperation([] {
    Put(13);
    Put(10);
  });
}

std::uint8_t ReadKeystroke() {
  if (second_code != 0) {
    const std::uint8_t code = second_code;
    second_code = 0;
    return code;
  }
  ShowBeforeKeys();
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
  if (code == 0) second_code = scan_code;
  return code;
}

const ScreenModel& ConsoleScreen() {
  return screen;
}

}  // namespace mirvak
