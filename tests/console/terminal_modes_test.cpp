#include "console/terminal_modes.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "runtime/system_calls.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

// A terminal of the table's, on descriptor 42: the modes it is found in, and
// every setting made, as "raw" or "found".
constexpr int kTerminal = 42;
constexpr tcflag_t kFoundLocalModes = ECHO | ICANON | ISIG;
int read_error = 0;       // tcgetattr fails with this; 0 for not
int first_set_error = 0;  // the first tcsetattr fails with this; 0 for not
std::vector<std::string> settings;

int FakeTcgetattr(int fd, struct termios* modes) {
  EXPECT_EQ(fd, kTerminal);
  if (read_error != 0) {
    errno = read_error;
    return -1;
  }
  *modes = {};
  modes->c_lflag = kFoundLocalModes;
  return 0;
}

int FakeTcsetattr(int fd, int when, const struct termios* modes) {
  EXPECT_EQ(fd, kTerminal);
  EXPECT_EQ(when, TCSADRAIN);  // keys typed ahead are kept
  if (modes->c_lflag == kFoundLocalModes) {
    settings.push_back("found");
  } else {
    EXPECT_EQ(modes->c_lflag, tcflag_t{ISIG});  // Ctrl-C still interrupts
    settings.push_back("raw");
  }
  if (first_set_error == 0) return 0;
  errno = first_set_error;
  first_set_error = 0;
  return -1;
}

// Not being a terminal is no failure; any other failure is pending, and a
// switch that fails has put the found modes back, leaving nothing to
// restore.
TEST(EnterRawMode, SwitchesOrLeavesTheFailurePendingWithTheModesAsFound) {
  const struct {
    const char* what;
    int read_error;
    int set_error;
    bool switched;
    int failure;
    std::vector<std::string> settings;           // by EnterRawMode
    std::vector<std::string> restored_settings;  // and then by RestoreTerminalModes
  } cases[] = {
      {"a terminal", 0, 0, true, 0, {"raw"}, {"raw", "found"}},
      {"no terminal", ENOTTY, 0, false, 0, {}, {}},
      {"modes that cannot be read", EIO, 0, false, 31, {}, {}},
      {"a switch that fails", 0, EINVAL, false, 87, {"raw", "found"}, {"raw", "found"}},
  };
  for (const auto& c : cases) {
    read_error = c.read_error;
    first_set_error = c.set_error;
    settings.clear();
    ScopedSystemCalls calls;
    calls->tcgetattr = FakeTcgetattr;
    calls->tcsetattr = FakeTcsetattr;
    EXPECT_EQ(EnterRawMode(kTerminal), c.switched) << c.what;
    EXPECT_EQ(TakeFailure(), c.failure) << c.what;
    EXPECT_EQ(settings, c.settings) << c.what;
    RestoreTerminalModes();
    RestoreTerminalModes();  // once restored, nothing is left to do
    EXPECT_EQ(settings, c.restored_settings) << c.what;
  }
}

// A size the terminal cannot tell is no failure: the caller takes its own.
TEST(TerminalSize, IsTheTerminalsCellsOrNothing) {
  static struct {
    int error;
    unsigned short columns, rows;
  } terminal;
  const struct {
    const char* what;
    int error;
    unsigned short columns, rows;
    std::optional<TerminalCells> size;
  } cases[] = {
      {"a size", 0, 132, 43, TerminalCells{132, 43}},
      {"no columns", 0, 0, 43, std::nullopt},
      {"no rows", 0, 132, 0, std::nullopt},
      {"no terminal", ENOTTY, 132, 43, std::nullopt},
  };
  for (const auto& c : cases) {
    terminal = {c.error, c.columns, c.rows};
    ScopedSystemCalls calls;
    calls->window_size = [](int, struct winsize* size) {
      if (terminal.error != 0) {
        errno = terminal.error;
        return -1;
      }
      *size = {};
      size->ws_col = terminal.columns;
      size->ws_row = terminal.rows;
      return 0;
    };
    const std::optional<TerminalCells> size = TerminalSize(kTerminal);
    ASSERT_EQ(size.has_value(), c.size.has_value()) << c.what;
    if (size) {
      EXPECT_EQ(size->columns, c.size->columns) << c.what;
      EXPECT_EQ(size->rows, c.size->rows) << c.what;
    }
    EXPECT_EQ(TakeFailure(), 0) << c.what;
  }
}

}  // namespace
}  // namespace mirvak
