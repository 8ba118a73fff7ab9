#include "support/fresh_state.h"

#include <gtest/gtest.h>

#include "runtime/failure.h"

namespace mirvak::testing {
namespace {

int fresh_starts = 0;

class FreshState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    TakeFailure();
    ExplainAtEnd({});
    ++fresh_starts;
  }
};

// Registered before main runs; GoogleTest owns and deletes the listener.
[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  return true;
}();

}  // namespace

int FreshStarts() {
  return fresh_starts;
}

}  // namespace mirvak::testing
