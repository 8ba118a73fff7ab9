#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "console/terminal_modes.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "host/system_calls.h"
#include "support/test_console.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::TestConsole;

// Nothing of a console before survives InitConsole: not the screen, the
// colour, nor the scan code an extended key left to read.
TEST(InitConsole, StartsAFreshConsole) {
  {
    TestConsole console;
    SetForeground(12);
    WriteText(ShortString("left over"));
    console.Type("\x1b[A");  // Up: 0 now, its scan code on the next read
    ASSERT_EQ(ReadKeystroke(), kExtendedKey);
  }
  TestConsole console;
  console.Type("x");
  EXPECT_EQ(ReadKeystroke(), 'x');
  EXPECT_EQ(console.Text(1, 1, 9), std::string(9, ' '));
  EXPECT_EQ(ConsoleScreen().cursor_column, 1);
  EXPECT_EQ(the_console.CurrentAttribute, 0x07);
}

// The screen is drawn where the terminal has cursor addressing and room for
// it: 80 columns, and the 11 rows the broadcast screen reaches. Anything
// else gets the plain form of the PC console's 80 x 25 screen.
TEST(ChooseOutput, DrawsTheScreenOnlyWhereItFits) {
  constexpr OutputKind kScreen = OutputKind::kScreen;
  constexpr OutputKind kPlain = OutputKind::kPlain;
  const struct {
    const char* what;
    bool terminal;
    bool cursor_addressing;
    std::optional<TerminalCells> size;
    OutputKind kind;
    int columns, rows;
  } cases[] = {
      {"a terminal", true, true, TerminalCells{100, 30}, kScreen, 100, 30},
      {"a terminal that cannot tell its size", true, true, std::nullopt, kScreen, 80, 25},
      {"the least terminal", true, true, TerminalCells{80, 11}, kScreen, 80, 11},
      {"one column short", true, true, TerminalCells{79, 25}, kPlain, 80, 25},
      {"one row short", true, true, TerminalCells{80, 10}, kPlain, 80, 25},
      {"small both ways", true, true, TerminalCells{60, 20}, kPlain, 80, 25},
      {"no cursor addressing", true, false, TerminalCells{100, 30}, kPlain, 80, 25},
      {"no terminal", false, true, std::nullopt, kPlain, 80, 25},
  };
  for (const auto& c : cases) {
    const OutputChoice choice = ChooseOutput(c.terminal, c.cursor_addressing, c.size);
    EXPECT_EQ(choice.kind, c.kind) << c.what;
    EXPECT_EQ(choice.columns, c.columns) << c.what;
    EXPECT_EQ(choice.rows, c.rows) << c.what;
  }
}

// TERM for one test, put back as it was however the test ends.
class ScopedTerm {
 public:
  explicit ScopedTerm(const char* term) {
    if (const char* old = std::getenv("TERM")) saved_ = old;
    setenv("TERM", term, 1);
  }
  ~ScopedTerm() {
    if (saved_) {
      setenv("TERM", saved_->c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

 private:
  std::optional<std::string> saved_;
};

// The terminal's size as InitConsole takes it, through ChooseOutput.
TEST(InitConsole, TakesTheScreenSizeOfItsOutput) {
  const ScopedTerm term("xterm-256color");
  const struct {
    unsigned short columns, rows;
    int width, height;
  } cases[] = {{100, 30, 100, 30}, {0, 0, 80, 25}, {132, 0, 80, 25}, {60, 20, 80, 25}};
  for (const auto& c : cases) {
    winsize size{};
    size.ws_col = c.columns;
    size.ws_row = c.rows;
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
    const int keys = open("/dev/null", O_RDONLY | O_CLOEXEC);
    InitConsole(keys, terminal);
    EXPECT_EQ(ConsoleScreen().width, c.width) << c.columns << " x " << c.rows;
    EXPECT_EQ(ConsoleScreen().height, c.height) << c.columns << " x " << c.rows;
    RestoreTerminalModes();
    InstallExitSteps(ExitSteps{});
    close(keys);
    close(terminal);
    close(master);
  }
}

// Every write to the console's terminal, and, for each, what a signal that
// came while it was on its way would have written.
std::vector<std::string> terminal_writes;
std::vector<std::string> endings_during_writes;
bool in_signal = false;

ssize_t RecordingWrite(int fd, const void* buffer, std::size_t count) {
  if (fd == 2) return RealSystemCalls().write(fd, buffer, count);
  const std::string bytes(static_cast<const char*>(buffer), count);
  if (in_signal) {
    endings_during_writes.push_back(bytes);
    return static_cast<ssize_t>(count);
  }
  in_signal = true;
  RestoreConsoleFromSignal();
  in_signal = false;
  terminal_writes.push_back(bytes);
  return static_cast<ssize_t>(count);
}

// After each frame a signal takes the cursor to column 1 of the row below
// the last row with text, then resets the attributes. While a frame is on
// its way it goes to the lower of the rows before and after the frame, so
// that it ends below whatever of the frame has arrived.
TEST(RestoreConsoleFromSignal, EndsBelowWhatThePresentedFramesShow) {
  const ScopedTerm term("xterm-256color");
  const std::string reset = "\x1b(B\x1b[m";
  const struct {
    const char* what;
    const char* first;   // drawn after a clear and shown
    bool clear;          // the second frame clears first
    const char* second;  // then drawn and shown
    std::string during;  // the signal's bytes while the second frame is written
    std::string after;   // and once it is
  } cases[] = {
      {"a frame that adds a row", "one\r\ntwo", false, "\r\nthree", "\x1b[4;1H" + reset,
       "\x1b[4;1H" + reset},
      {"a frame that leaves fewer rows", "one\r\ntwo\r\nthree", true, "one", "\x1b[4;1H" + reset,
       "\x1b[2;1H" + reset},
      {"a frame on the same rows", "one", false, "!", "\x1b[2;1H" + reset, "\x1b[2;1H" + reset},
  };
  for (const auto& c : cases) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
    InitConsole(terminal, terminal);
    {
      ScopedSystemCalls calls;
      calls->write = RecordingWrite;
      ClearScreen();
      WriteText(ShortString(c.first));
      ShowDrawn();
      if (c.clear) ClearScreen();
      WriteText(ShortString(c.second));
      terminal_writes.clear();
      endings_during_writes.clear();
      ShowDrawn();
      EXPECT_EQ(terminal_writes.size(), 1u) << c.what;
      EXPECT_EQ(endings_during_writes, std::vector<std::string>{c.during}) << c.what;
      endings_during_writes.clear();
      in_signal = true;
      RestoreConsoleFromSignal();
      in_signal = false;
      EXPECT_EQ(endings_during_writes, std::vector<std::string>{c.after}) << c.what;
    }
    RestoreTerminalModes();
    InstallExitSteps(ExitSteps{});
    close(terminal);
    close(master);
  }
}

// The frames fail on the console's output; the report still reaches
// standard error.
ssize_t FailingFrameWrite(int fd, const void* buffer, std::size_t count) {
  if (fd == 2) return RealSystemCalls().write(fd, buffer, count);
  errno = EIO;
  return -1;
}

TEST(ShowDrawn, AFrameThatCannotBeWrittenIsThePendingFailure) {
  TestConsole console;  // a transcript: from the first wait on, each row left is written
  console.Type("x");
  ReadKeystroke();
  WriteText(ShortString("drawn"));
  WriteLineEnd();
  {
    ScopedSystemCalls calls;
    calls->write = FailingFrameWrite;
    ShowDrawn();
    EXPECT_EQ(TakeFailure(), 31);
    ShowDrawn();  // nothing drawn since: no frame to fail
    EXPECT_EQ(TakeFailure(), 0);
  }
}

TEST(ReadKeystrokeDeathTest, AFrameThatCannotBeWrittenBeforeTheWaitIsReported) {
  EXPECT_EXIT(
      {
        TestConsole console;
        console.Type("x");
        WriteText(ShortString("prompt"));
        ScopedSystemCalls calls;
        calls->write = FailingFrameWrite;
        ReadKeystroke();
      },
      ::testing::ExitedWithCode(31),
      "^Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\nmirvak: writing the screen: Input/output "
      "error\n$");
}

// Keys from a pipe: the terminal drawn on is switched instead, and when
// that fails the run ends with the report, before anything is drawn.
TEST(InitConsoleDeathTest, AnOutputTerminalThatCannotBeSwitchedEndsTheRun) {
  EXPECT_EXIT(
      {
        int keys[2];
        int master = -1;
        int terminal = -1;
        if (pipe(keys) != 0 || openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
          _exit(90);
        }
        ScopedSystemCalls calls;
        calls->tcsetattr = [](int, int, const struct termios*) {
          errno = EACCES;
          return -1;
        };
        InitConsole(keys[0], terminal);
        _exit(91);
      },
      ::testing::ExitedWithCode(5),
      "^Runtime error 5 at [0-9A-F]{8} TID=1\\.\r\nmirvak: setting the terminal's modes: "
      "Permission "
      "denied\n$");
}

}  // namespace
}  // namespace mirvak
