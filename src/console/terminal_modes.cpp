#include "console/terminal_modes.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "host/system_calls.h"
#include "runtime/failure.h"

namespace mirvak {
namespace {

// One terminal switched to raw mode, and the modes it was found in.
struct SwitchedTerminal {
  struct termios saved {};  // the modes EnterRawMode found
  int fd = -1;              // the terminal switched
};

// What RestoreTerminalModes puts back, in the order of the switches.
// Process-wide: the signal handlers restore the terminals too.
struct TerminalModes {
  SwitchedTerminal switched[2];
  volatile std::sig_atomic_t count = 0;  // entries of `switched` in use
};
TerminalModes terminal_modes;

}  // namespace

bool EnterRawMode(int fd, TerminalUse use) {
  struct termios modes {};
  // The console switches two at most: the keyboard's and the one drawn on.
  if (terminal_modes.count == std::ssize(terminal_modes.switched)) return false;
  if (SysTcgetattr(fd, &modes) != 0) {
    const int error = errno;
    if (error != ENOTTY) {
      SetSystemFailure(error, "reading the terminal's modes");
    }
    return false;
  }
  // Armed before the switch, so that a signal that ends the run during it
  // still puts the found modes back.
  SwitchedTerminal& entry = terminal_modes.switched[terminal_modes.count];
  entry.saved = modes;
  entry.fd = fd;
  // A handler that sees the entry counted sees it whole.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal_modes.count = terminal_modes.count + 1;

  // Keys arrive one by one, unechoed, untranslated: Enter is 13, not 10.
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | PARMRK);
  // Ctrl-S and Ctrl-Q are keys of their own, not flow control.
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
  // What is drawn arrives exactly as sent, CR LF included.
  if (use == TerminalUse::kDrawing) modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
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
    SetSystemFailure(error, "setting the terminal's modes");
    return false;
  }
  return true;
}

void RestoreTerminalModes() {
  while (terminal_modes.count > 0) {
    const SwitchedTerminal& entry = terminal_modes.switched[terminal_modes.count - 1];
    SysTcsetattr(entry.fd, TCSADRAIN, &entry.saved);
    terminal_modes.count = terminal_modes.count - 1;
  }
}

std::optional<TerminalCells> TerminalSize(int fd) {
  struct winsize size {};
  if (SysWindowSize(fd, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalCells{size.ws_col, size.ws_row};
}

}  // namespace mirvak
