// Runs the console without the program's terminal: keys come from a
// pseudo-terminal or a pipe the test writes, output goes to /dev/null, and
// the test reads the screen model.
#pragma once

#include <string>
#include <string_view>

#include "console/console.h"

namespace mirvak::testing {

// Where the console's keys come from: a terminal sends keys, a pipe a line
// of text.
enum class KeysFrom { kTerminal, kPipe };

class TestConsole {
 public:
  explicit TestConsole(KeysFrom keys = KeysFrom::kTerminal);
  ~TestConsole();
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  // Queues key bytes, as a terminal would send them or a pipe give them.
  void Type(std::string_view bytes) const;
  // No more keys: the pipe is closed after what was typed, or the terminal
  // hangs up.
  void EndKeys();

  // The characters of `row` from `column`, `length` cells long.
  std::string Text(int column, int row, int length) const;
  std::uint8_t AttributeAt(int column, int row) const;

 private:
  int keys_in_ = -1;   // what the console reads
  int keys_out_ = -1;  // what Type writes
  int output_ = -1;    // /dev/null, what the console writes to
};

}  // namespace mirvak::testing
