#include "support/fresh_state.h"

#include <gtest/gtest.h>

#include "runtime/failure.h"

namespace mirvak::testing {
namespace {

// The second test sees no failure the first one left: run together, as
// the whole binary runs them in order, and each on its own, as ctest does.
TEST(FreshStateTest, ATestMayLeaveAFailurePending) {
  EXPECT_GE(FreshStarts(), 1);
  SetFailure(7, "a test's failure");
}

TEST(FreshStateTest, TheNextTestStartsWithNone) {
  EXPECT_GE(FreshStarts(), 1);
  EXPECT_FALSE(IsFailurePending());
}

}  // namespace
}  // namespace mirvak::testing
