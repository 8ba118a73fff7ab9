/*
 * Hands a test directory's path to the tree helpers; an empty string from the layout means
 * success, other text becomes a non-fatal test failure.
 */
#include "support/bbs_directory.h"

#include <gtest/gtest.h>

namespace mirvak::testing {

bool MakeBbsTree(const TempDirectory& directory, const BbsTree& tree) {
  const std::string problem = LayOutBbsTree(directory.path(), tree);
  if (problem.empty()) return true;
  ADD_FAILURE() << problem;
  return false;
}

std::vector<std::string> MessageFiles(const TempDirectory& directory, const BbsTree& tree) {
  return MessageFiles(directory.path(), tree);
}

}  // namespace mirvak::testing
