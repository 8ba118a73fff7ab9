// Link-time wrappers (ld --wrap) around the console steps whose writes the
// program does not check, so that the fault table knows which step wrote.
#include <cstdint>

#include "faults/faulting_calls.h"

namespace mirvak::faults {
namespace {

TerminalWrite current_step = TerminalWrite::kDrawing;

class Step {
 public:
  explicit Step(TerminalWrite step) : previous_(current_step) { current_step = step; }
  ~Step() { current_step = previous_; }
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  TerminalWrite previous_;
};

}  // namespace

TerminalWrite CurrentConsoleStep() {
  return current_step;
}

}  // namespace mirvak::faults

using mirvak::faults::Step;
using mirvak::faults::TerminalWrite;

// The mangled names of mirvak::ClearScreen(), mirvak::MoveCursor(uint8_t,
// uint8_t) and mirvak::EndRun(int).
extern "C" {
void __real__ZN6mirvak11ClearScreenEv();
void __real__ZN6mirvak10MoveCursorEhh(std::uint8_t column, std::uint8_t row);
[[noreturn]] void __real__ZN6mirvak6EndRunEi(int exit_code);

void __wrap__ZN6mirvak11ClearScreenEv() {
  const Step step(TerminalWrite::kClearScreen);
  __real__ZN6mirvak11ClearScreenEv();
}

void __wrap__ZN6mirvak10MoveCursorEhh(std::uint8_t column, std::uint8_t row) {
  const Step step(TerminalWrite::kMoveCursor);
  __real__ZN6mirvak10MoveCursorEhh(column, row);
}

[[noreturn]] void __wrap__ZN6mirvak6EndRunEi(int exit_code) {
  const Step step(TerminalWrite::kExitSteps);
  __real__ZN6mirvak6EndRunEi(exit_code);
}
}
