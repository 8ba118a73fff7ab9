#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_codes.h"
#include "console/terminal_modes.h"
#include "host/system_calls.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "support/test_console.h"
#include "tools/scoped_system_calls.h"
#include "tools/terminal_screen.h"

namespace mirvak {
namespace {

using testing::TestConsole;

// Nothing of a console before survives InitConsole: not the screen, the
// colour, the keys read ahead, nor the scan code an extended key left to read.
TEST(InitConsole, StartsAFreshConsole) {
  for (const char* typed : {"\x1b[A", "\x1b[Ay"}) {
    TestConsole console;
    SetForeground(12);
    WriteText(ShortString("left over"));
    console.Type(typed);  // Up: 0 now, its scan code on the next read
    ASSERT_EQ(ReadKeystroke(), kExtendedKey) << typed;
  }
  TestConsole console;
  console.Type("x");
  EXPECT_EQ(ReadKeystroke(), 'x');
  EXPECT_EQ(console.Text(1, 1, 9), std::string(9, ' '));
  EXPECT_EQ(the_console.screen.cursor_column, 1);
  EXPECT_EQ(the_console.CurrentAttribute, 0x07);
}

// An extended key is two reads: 0, then its scan code at once, with no wait
// for keys in between; the key after it comes next.
int waits_for_keys = 0;
TEST(ReadKeystroke, GivesAnExtendedKeyAsZeroThenItsScanCode) {
  const struct {
    const char* typed;
    std::uint8_t scan_code;
  } cases[] = {{"\x1b[Ay", 72}, {"\x1b[1;5Dy", 115}, {"\x1b[6~y", 81}, {"\x1bOPy", kScanOtherKey}};
  for (const auto& c : cases) {
    TestConsole console;
    console.Type(c.typed);
    ASSERT_EQ(ReadKeystroke(), 0) << c.typed;
    ScopedSystemCalls calls;
    calls->poll = [](pollfd* descriptors, nfds_t count, int timeout_ms) {
      ++waits_for_keys;
      return RealSystemCalls().poll(descriptors, count, timeout_ms);
    };
    waits_for_keys = 0;
    ASSERT_EQ(ReadKeystroke(), c.scan_code) << c.typed;
    EXPECT_EQ(waits_for_keys, 0) << c.typed;
    EXPECT_EQ(ReadKeystroke(), 'y') << c.typed;
  }
}

// The screen is drawn where the terminal has cursor addressing and room for
// it: 80 columns, and the 11 rows the broadcast screen reaches. Anything
// else gets the plain form of the PC console's 80 x 25 screen.
TEST(DrawnScreenSize, DrawsTheScreenOnlyWhereItFits) {
  const struct {
    const char* what;
    bool terminal;
    bool cursor_addressing;
    std::optional<TerminalCells> size;
    int columns, rows;  // 0: the plain transcript
  } cases[] = {
      {"a terminal", true, true, TerminalCells{100, 30}, 100, 30},
      {"a terminal that cannot tell its size", true, true, std::nullopt, 80, 25},
      {"the least terminal", true, true, TerminalCells{80, 11}, 80, 11},
      {"one column short", true, true, TerminalCells{79, 25}, 0, 0},
      {"one row short", true, true, TerminalCells{80, 10}, 0, 0},
      {"small both ways", true, true, TerminalCells{60, 20}, 0, 0},
      {"no cursor addressing", true, false, TerminalCells{100, 30}, 0, 0},
      {"no terminal", false, true, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    const std::optional<TerminalCells> drawn =
        DrawnScreenSize(c.terminal, c.cursor_addressing, c.size);
    EXPECT_EQ(drawn ? drawn->columns : 0, c.columns) << c.what;
    EXPECT_EQ(drawn ? drawn->rows : 0, c.rows) << c.what;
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

// A console drawn on a fresh pseudo-terminal of `columns` x `rows`, its keys
// from `keys_fd` (-1: the same terminal); the terminal's modes and the exit
// steps put back, and the terminal closed, when it goes.
class ConsoleOnPty {
 public:
  ConsoleOnPty(unsigned short columns, unsigned short rows, int keys_fd = -1) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    opened_ = openpty(&master_, &terminal_, nullptr, nullptr, &size) == 0;
    if (opened_) InitConsole(keys_fd >= 0 ? keys_fd : terminal_, terminal_);
  }
  ~ConsoleOnPty() {
    if (!opened_) return;
    RestoreTerminalModes();
    InstallExitSteps(ExitSteps{});
    close(terminal_);
    close(master_);
  }
  ConsoleOnPty(const ConsoleOnPty&) = delete;
  ConsoleOnPty& operator=(const ConsoleOnPty&) = delete;
  bool opened() const { return opened_; }

 private:
  bool opened_ = false;
  int master_ = -1;
  int terminal_ = -1;
};

// The terminal's size as InitConsole takes it, through DrawnScreenSize.
TEST(InitConsole, TakesTheScreenSizeOfItsOutput) {
  const ScopedTerm term("xterm-256color");
  const struct {
    unsigned short columns, rows;
    int width, height;
  } cases[] = {{100, 30, 100, 30}, {0, 0, 80, 25}, {132, 0, 80, 25}, {60, 20, 80, 25}};
  for (const auto& c : cases) {
    const int keys = open("/dev/null", O_RDONLY | O_CLOEXEC);
    {
      const ConsoleOnPty console(c.columns, c.rows, keys);
      ASSERT_TRUE(console.opened());
      EXPECT_EQ(the_console.screen.width, c.width) << c.columns << " x " << c.rows;
      EXPECT_EQ(the_console.screen.height, c.height) << c.columns << " x " << c.rows;
    }
    close(keys);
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

// What a signal writes on xterm-256color to leave the cursor at column 1 of
// `row`: CAN, sgr0, the cursor to row 1, then a line feed a row.
std::string XtermEndingAt(int row) {
  return "\x18\x1b(B\x1b[m\x1b[1;1H" + std::string(static_cast<std::size_t>(row - 1), '\n');
}

// After each frame a signal takes the cursor to column 1 of the row below
// the last row with text, then resets the attributes. While a frame is on
// its way it goes to the lower of the rows before and after the frame, so
// that it ends below whatever of the frame has arrived.
TEST(RestoreConsoleFromSignal, EndsBelowWhatThePresentedFramesShow) {
  const ScopedTerm term("xterm-256color");
  const struct {
    const char* what;
    const char* first;   // drawn after a clear and shown
    bool clear;          // the second frame clears first
    const char* second;  // then drawn and shown
    std::string during;  // the signal's bytes while the second frame is written
    std::string after;   // and once it is
  } cases[] = {
      {"a frame that adds a row", "one\r\ntwo", false, "\r\nthree", XtermEndingAt(4),
       XtermEndingAt(4)},
      {"a frame that leaves fewer rows", "one\r\ntwo\r\nthree", true, "one", XtermEndingAt(4),
       XtermEndingAt(2)},
      {"a frame on the same rows", "one", false, "!", XtermEndingAt(2), XtermEndingAt(2)},
  };
  for (const auto& c : cases) {
    const ConsoleOnPty console(80, 25);
    ASSERT_TRUE(console.opened());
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
  }
}

// The terminal the console draws on, and where a signal is to cut the next
// frame: right after the first `cut_after` in it (none while it is empty).
testing::TerminalScreen* shown_terminal = nullptr;
std::string cut_after;
bool frame_cut = false;

ssize_t CuttingWrite(int fd, const void* buffer, std::size_t count) {
  if (fd == 2) return RealSystemCalls().write(fd, buffer, count);
  const std::string_view bytes(static_cast<const char*>(buffer), count);
  const bool cutting = !in_signal && !frame_cut && !cut_after.empty();
  const std::size_t at = cutting ? bytes.find(cut_after) : std::string_view::npos;
  if (at == std::string_view::npos) {
    shown_terminal->Feed(bytes);
    return static_cast<ssize_t>(count);
  }
  shown_terminal->Feed(bytes.substr(0, at + cut_after.size()));
  frame_cut = true;
  in_signal = true;
  RestoreConsoleFromSignal();
  in_signal = false;
  // The process would be gone: the rest of the frame never arrives.
  return static_cast<ssize_t>(count);
}

// A signal that cuts a frame anywhere, even inside an escape sequence,
// leaves the terminal showing what had arrived, unchanged, with the cursor
// at column 1 of the row below all the frame was to show. The frame after
// "one" and "two" on rows 1 and 2 is "ESC [ 1 2 ; 3 0 H far": the cursor to
// row 12, column 30, and the text.
TEST(RestoreConsoleFromSignal, ACutFrameEndsBelowItsTextAndShowsWhatArrived) {
  const ScopedTerm term("xterm-256color");
  const struct {
    const char* what;
    const char* cut_after;
    const char* row_12;  // from column 30
  } cases[] = {
      {"inside the cursor address", "\x1b[12;3", ""},
      {"right after its escape", "\x1b", ""},
      {"after the address", "\x1b[12;30H", ""},
      {"after the first glyph", "\x1b[12;30Hf", "f"},
  };
  for (const auto& c : cases) {
    testing::TerminalScreen screen(80, 25);
    shown_terminal = &screen;
    cut_after.clear();
    const ConsoleOnPty console(80, 25);
    ASSERT_TRUE(console.opened());
    {
      ScopedSystemCalls calls;
      calls->write = CuttingWrite;
      ClearScreen();
      WriteText(ShortString("one\r\ntwo"));
      ShowDrawn();
      cut_after = c.cut_after;
      frame_cut = false;
      MoveCursor(30, 12);
      WriteText(ShortString("far"));
      ShowDrawn();
    }
    EXPECT_TRUE(frame_cut) << c.what;
    for (int row = 1; row <= 25; ++row) {
      std::string expected = row == 1 ? "one" : row == 2 ? "two" : "";
      if (row == 12 && *c.row_12 != '\0') expected = std::string(29, ' ') + c.row_12;
      expected.resize(80, ' ');
      EXPECT_EQ(screen.RowText(row), expected) << c.what << ", row " << row << screen.Dump();
    }
    EXPECT_EQ(screen.Cursor().row, 13) << c.what << screen.Dump();
    EXPECT_EQ(screen.Cursor().column, 1) << c.what << screen.Dump();
  }
}

// The plain form, for output that is no terminal, stays printable text and
// line ends: a signal adds the line end of a begun row (the prompt), and
// nothing once every row is ended.
TEST(RestoreConsoleFromSignal, AddsOnlyALineEndToThePlainForm) {
  TestConsole console(testing::KeysFrom::kPipe);
  console.Type("x\r");
  ScopedSystemCalls calls;
  calls->write = RecordingWrite;
  terminal_writes.clear();
  endings_during_writes.clear();
  WriteText(ShortString("top\r\nprompt> "));
  ASSERT_EQ(ReadKeystroke(), 'x');
  EXPECT_EQ(terminal_writes, std::vector<std::string>{"top\nprompt>"});
  EXPECT_EQ(endings_during_writes, std::vector<std::string>{"\n"});
  const auto signal_now = [] {
    endings_during_writes.clear();
    in_signal = true;
    RestoreConsoleFromSignal();
    in_signal = false;
    return endings_during_writes;
  };
  EXPECT_EQ(signal_now(), std::vector<std::string>{"\n"});
  WriteText(ShortString("x\r\nnext\r\n"));
  ShowDrawn();
  EXPECT_EQ(signal_now(), std::vector<std::string>{});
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
