// The BBS tree of tools/bbs_tree.h in a test's TempDirectory, with the file
// system's refusals as failures of the current test.
#pragma once

#include <string>
#include <vector>

#include "support/temp_directory.h"
#include "tools/bbs_tree.h"

namespace mirvak::testing {

// Lays `tree` out in `directory` (its folders may exist already, with files
// for the test); false (with a test failure) when a file cannot be written.
bool MakeBbsTree(const TempDirectory& directory, const BbsTree& tree = {});

// The names of the MESSAGE.<n> files in the tree's data folder, sorted.
std::vector<std::string> MessageFiles(const TempDirectory& directory, const BbsTree& tree = {});

}  // namespace mirvak::testing
