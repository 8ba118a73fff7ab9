#include "console/terminal_modes.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/failure.h"
#include "runtime/system_calls.h"

namespace mirvak {
namespace {

// What RestoreTerminalModes puts back. Process-wide: the signal handlers
// restore the terminal too.
struct TerminalModes {
  struct termios saved {};  // the modes EnterRawMode found
  int raw_fd = -1;          // the terminal switched to raw mode; -1 while none is
};
TerminalModes terminal_modes;

}  // namespace

bool IsTerminal(int fd) {
  struct termios modes {};
  return SysTcgetattr(fd, &modes) == 0;
}

bool EnterRawMode(int fd) {
  struct termios modes {};
  if (SysTcgetattr(fd, &modes) != 0) {
    if (errno != ENOTTY) SetFailure(FailureFromErrno(errno));
    return false;
  }
  // Armed before the switch, so that a signal that ends the run during it
  // still puts the found modes back.
  terminal_modes.saved = modes;
  terminal_modes.raw_fd = fd;

  // Keys arrive one by one, unechoed, untranslated: Enter is 13, not 10.
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
  // Ctrl-S and Ctrl-Q are keys of their own, not flow control.
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  // The renderer sends exactly the bytes it means, CR LF included.
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No echo, no line editing, no literal-next. ISIG stays, so Ctrl-C still
  // interrupts the program.
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  // Ctrl-Z is the plain key 26: stopping the program would leave the terminal raw.
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  // A read returns as soon as one byte is there.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;

  // TCSADRAIN, not TCSAFLUSH: keys typed before the program was ready are kept.
  if (SysTcsetattr(fd, TCSADRAIN, &modes) != 0) {
    const int error = errno;
    // The failed call may have applied part of the change.
    RestoreTerminalModes();
    SetFailure(FailureFromErrno(error));
    return false;
  }
  return true;
}

void RestoreTerminalModes() {
  if (terminal_modes.raw_fd < 0) return;
  SysTcsetattr(terminal_modes.raw_fd, TCSADRAIN, &terminal_modes.saved);
  terminal_modes.raw_fd = -1;
}

std::optional<TerminalCells> TerminalSize(int fd) {
  struct winsize size {};
  if (SysWindowSize(fd, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalCells{size.ws_col, size.ws_row};
}

}  // namespace mirvak
