// Runs the console on pipes instead of a terminal: keys come from a pipe the
// test writes, output goes to /dev/null, and the test reads the screen model.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace mirvak::testing {

class TestConsole {
 public:
  TestConsole();
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // Queues key bytes as a terminal would send them.
  void Type(std::string_view bytes) const;

  // The characters of `row` from `column`, `length` cells long.
  std::string Text(int column, int row, int length) const;
  std::uint8_t AttributeAt(int column, int row) const;

 private:
  int key_pipe_[2];
};

}  // namespace mirvak::testing
