#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "console/key_codes.h"
#include "console/terminal_modes.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "runtime/system_calls.h"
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

// The screen is as large as the terminal says, 80 x 25 when it cannot tell.
TEST(InitConsole, TakesTheTerminalsSizeOr80By25) {
  const struct {
    unsigned short columns, rows;
    int width, height;
  } cases[] = {{100, 30, 100, 30}, {0, 0, 80, 25}, {132, 0, 80, 25}};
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
      ::testing::ExitedWithCode(31), "^Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\n$");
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
      ::testing::ExitedWithCode(5), "^Runtime error 5 at [0-9A-F]{8} TID=1\\.\r\n$");
}

}  // namespace
}  // namespace mirvak
