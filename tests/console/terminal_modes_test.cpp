#include "console/terminal_modes.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "runtime/failure.h"
#include "host/system_calls.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

// Terminals of the table's on descriptors 42 and 43, two terminals or one
// terminal on both: the modes each holds, found with echo and line editing
// on and output processing on, and every setting made, named for its
// descriptor and what the modes are.
constexpr int kKeyboard = 42;
constexpr int kDrawnOn = 43;
constexpr tcflag_t kFoundLocalModes = ECHO | ICANON | ISIG;
constexpr tcflag_t kFoundOutputModes = OPOST | ONLCR;
struct {
  bool one_terminal = false;
  struct termios modes[2];
  int read_error = 0;   // tcgetattr fails with this; 0 for not
  int failing_set = 0;  // this tcsetattr, counted from 1, fails with EINVAL; 0 for none
  int sets = 0;
  std::vector<std::string> settings;
} fake;

struct termios& ModesOf(int fd) {
  EXPECT_TRUE(fd == kKeyboard || fd == kDrawnOn) << fd;
  return fake.modes[fake.one_terminal || fd == kKeyboard ? 0 : 1];
}

// "found", or raw mode for "keys" (output processing on) or "drawing" (off).
std::string Describe(const struct termios& modes) {
  if (modes.c_lflag == kFoundLocalModes && modes.c_oflag == kFoundOutputModes) return "found";
  EXPECT_EQ(modes.c_lflag, tcflag_t{ISIG});  // Ctrl-C still interrupts
  return (modes.c_oflag & OPOST) != 0 ? "keys" : "drawing";
}

int FakeTcgetattr(int fd, struct termios* modes) {
  if (fake.read_error != 0) {
    errno = fake.read_error;
    return -1;
  }
  *modes = ModesOf(fd);
  return 0;
}

int FakeTcsetattr(int fd, int when, const struct termios* modes) {
  EXPECT_EQ(when, TCSADRAIN);  // keys typed ahead are kept
  fake.settings.push_back(std::to_string(fd) + " " + Describe(*modes));
  ModesOf(fd) = *modes;
  if (++fake.sets != fake.failing_set) return 0;
  errno = EINVAL;
  return -1;
}

struct Switch {
  int fd;
  TerminalUse use;
  bool switched;
};

// Not being a terminal is no failure; any other failure is pending, and a
// switch that fails has put every terminal back as found, leaving nothing to
// restore. The restore undoes the switches last first, so that one terminal
// switched twice ends as found too.
TEST(EnterRawMode, SwitchesOrLeavesTheFailurePendingWithTheModesAsFound) {
  constexpr auto kKeys = TerminalUse::kKeys;
  constexpr auto kDrawing = TerminalUse::kDrawing;
  const struct {
    const char* what;
    bool one_terminal;
    int read_error;
    int failing_set;
    std::vector<Switch> switches;
    int failure;
    std::vector<std::string> settings;  // by the switches, then by RestoreTerminalModes
  } cases[] = {
      {"a terminal drawn on",
       false,
       0,
       0,
       {{kKeyboard, kDrawing, true}},
       0,
       {"42 drawing", "42 found"}},
      {"a keyboard only", false, 0, 0, {{kKeyboard, kKeys, true}}, 0, {"42 keys", "42 found"}},
      {"a keyboard and another terminal drawn on",
       false,
       0,
       0,
       {{kKeyboard, kKeys, true}, {kDrawnOn, kDrawing, true}},
       0,
       {"42 keys", "43 drawing", "43 found", "42 found"}},
      {"one terminal on two descriptors",
       true,
       0,
       0,
       {{kKeyboard, kKeys, true}, {kDrawnOn, kDrawing, true}},
       0,
       {"42 keys", "43 drawing", "43 keys", "42 found"}},
      {"no terminal", false, ENOTTY, 0, {{kKeyboard, kDrawing, false}}, 0, {}},
      {"modes that cannot be read", false, EIO, 0, {{kKeyboard, kDrawing, false}}, 31, {}},
      {"a switch that fails",
       false,
       0,
       1,
       {{kKeyboard, kDrawing, false}},
       87,
       {"42 drawing", "42 found"}},
      {"a second switch that fails",
       true,
       0,
       2,
       {{kKeyboard, kKeys, true}, {kDrawnOn, kDrawing, false}},
       87,
       {"42 keys", "43 drawing", "43 keys", "42 found"}},
  };
  for (const auto& c : cases) {
    fake.one_terminal = c.one_terminal;
    for (struct termios& modes : fake.modes) {
      modes = {};
      modes.c_lflag = kFoundLocalModes;
      modes.c_oflag = kFoundOutputModes;
    }
    fake.read_error = c.read_error;
    fake.failing_set = c.failing_set;
    fake.sets = 0;
    fake.settings.clear();
    ScopedSystemCalls calls;
    calls->tcgetattr = FakeTcgetattr;
    calls->tcsetattr = FakeTcsetattr;
    for (const Switch& step : c.switches) {
      EXPECT_EQ(EnterRawMode(step.fd, step.use), step.switched) << c.what << ", " << step.fd;
    }
    EXPECT_EQ(TakeFailure(), c.failure) << c.what;
    RestoreTerminalModes();
    RestoreTerminalModes();  // once restored, nothing is left to do
    EXPECT_EQ(fake.settings, c.settings) << c.what;
    for (const struct termios& modes : fake.modes) EXPECT_EQ(Describe(modes), "found") << c.what;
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
    const std::optional<TerminalCells> size = TerminalSize(kKeyboard);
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
