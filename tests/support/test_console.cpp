/*
 * Sets up the console on descriptors the test controls and undoes it afterwards. Typed bytes enter
 * at one end and the console reads them at the other, while checks read the screen model in
 * the_console. That object is shared, so only one TestConsole should live at a time.
 */
#include "support/test_console.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>

#include "console/screen_model.h"
#include "console/terminal_modes.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"

namespace mirvak::testing {

TestConsole::TestConsole(KeysFrom keys) {
  int fds[2];
  if (keys == KeysFrom::kTerminal) {
    // The console reads the terminal's side, the test types on the other.
    if (openpty(&fds[1], &fds[0], nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
  } else if (pipe(fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Both branches leave the console's end in fds[0] and the test's in fds[1].
  keys_in_ = fds[0];
  keys_out_ = fds[1];
  output_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (output_ < 0) {
    // The destructor does not run when a constructor throws, so both ends are closed here.
    close(keys_in_);
    close(keys_out_);
    throw std::runtime_error("open /dev/null failed");
  }
  InitConsole(keys_in_, output_);
  ClearScreen();
}

TestConsole::~TestConsole() {
  // Must come before keys_in_ is closed, while the terminal can still be reached.
  RestoreTerminalModes();
  // The exit steps InitConsole installed would write to a closed descriptor,
  // or to whatever file reuses its number.
  InstallExitSteps(ExitSteps{});
  close(keys_in_);
  if (keys_out_ >= 0) close(keys_out_);
  close(output_);
}

void TestConsole::EndKeys() {
  if (keys_out_ >= 0) close(keys_out_);
  // Keeps a second call, or the destructor, from closing the number again.
  keys_out_ = -1;
}

void TestConsole::Type(std::string_view bytes) const {
  // A partial write also counts as a failure.
  if (write(keys_out_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write failed");
  }
}

std::string TestConsole::Text(int column, int row, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text.push_back(static_cast<char>(CellAt(the_console.screen, column + i, row).character));
  }
  return text;
}

std::uint8_t TestConsole::AttributeAt(int column, int row) const {
  return CellAt(the_console.screen, column, row).attribute;
}

}  // namespace mirvak::testing
