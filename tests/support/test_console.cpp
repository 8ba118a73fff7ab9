#include "support/test_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "console/screen_model.h"
#include "runtime/failure.h"

namespace mirvak::testing {

TestConsole::TestConsole() {
  if (pipe(key_pipe_) != 0) throw std::runtime_error("pipe failed");
  const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  TakeFailure();
  InitConsole(key_pipe_[0], output);
  ClearScreen();
}

TestConsole::~TestConsole() {
  close(key_pipe_[0]);
  close(key_pipe_[1]);
}

void TestConsole::Type(std::string_view bytes) const {
  if (write(key_pipe_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write failed");
  }
}

std::string TestConsole::Text(int column, int row, int length) const {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text.push_back(static_cast<char>(CellAt(ConsoleScreen(), column + i, row).character));
  }
  return text;
}

std::uint8_t TestConsole::AttributeAt(int column, int row) const {
  return CellAt(ConsoleScreen(), column, row).attribute;
}

}  // namespace mirvak::testing
