/*
 * Sets up BBS folders in two layouts, a plain one and one as a DOS emulator keeps it, and counts
 * the nodes whose message file ends up with the expected record. Each call builds a fresh tree
 * description and hands it to the shared tree helpers, so the state lives on disk only. A layout
 * has to be made before its files are prepared, and the counting comes after the run being
 * measured.
 */
#include "bench_bbs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "tools/bbs_tree.h"
#include "tools/file_bytes.h"

namespace mirvak::bench {
namespace {

namespace fs = std::filesystem;

// The tree descriptions and BroadcastRecord share these two strings. The delivered record is
// compared byte for byte, so the sender in the configuration and the one in the expected record
// must not drift apart.
const char kSenderName[] = "|15Sysop";
const char kSenderPrefix[] = "[SysOp]";

// Callers that need only the paths leave `nodes` at 0 and get no markers. The data path is made
// absolute so that it holds whatever folder the program reading it runs in.
testing::BbsTree BenchTree(const std::string& dir, int nodes = 0) {
  testing::BbsTree tree;
  tree.sender_name = kSenderName;
  tree.sender_prefix = kSenderPrefix;
  tree.markers = std::vector<unsigned>(static_cast<std::size_t>(nodes), 1);
  tree.data_path = (fs::absolute(dir) / "data").string() + "/";
  return tree;
}

// The data folder is named twice: data_path is the DOS name, while main_folder and data_folder are
// the host's folders below the tree's root.
testing::BbsTree EmulatorTree(int nodes = 0) {
  testing::BbsTree tree;
  tree.sender_name = kSenderName;
  tree.sender_prefix = kSenderPrefix;
  tree.markers = std::vector<unsigned>(static_cast<std::size_t>(nodes), 1);
  tree.main_folder = "drive_c/rg";
  tree.data_path = "C:\\RG\\DATA\\";
  tree.data_folder = "drive_c/rg/DATA";
  return tree;
}

// The name of node `node`'s file in the emulator BBS: lower case for odd nodes.
std::string EmulatorMessageName(int node) {
  return (node % 2 == 1 ? "message." : "MESSAGE.") + std::to_string(node);
}

std::string MessageFile(const std::string& dir, int node) {
  return testing::DataFilePath(dir, BenchTree(dir), "MESSAGE." + std::to_string(node));
}

}  // namespace

bool MakeBbs(const std::string& dir, int nodes) {
  const testing::BbsTree tree = BenchTree(dir, nodes);
  // Checked before anything is written, so a path that is too long leaves the disk untouched.
  if (tree.data_path.size() > 255) {
    std::fprintf(stderr, "bench: %s is too long a path for DataPath\n", tree.data_path.c_str());
    return false;
  }
  std::string problem = testing::LayOutBbsTree(dir, tree);
  if (problem.empty()) problem = testing::RemoveMessageFiles(dir, tree);
  if (!problem.empty()) std::fprintf(stderr, "bench: %s\n", problem.c_str());
  return problem.empty();
}

void RemoveMessageFiles(const std::string& dir) {
  testing::RemoveMessageFiles(dir, BenchTree(dir));
}

std::string BroadcastRecord(const std::string& message) {
  return testing::BroadcastRecord(kSenderPrefix, kSenderName, message);
}

int NodesHolding(const std::string& dir, int nodes, const std::string& record) {
  int holding = 0;
  for (int node = 1; node <= nodes; ++node) {
    if (testing::ReadFileBytes(MessageFile(dir, node)) == record) ++holding;
  }
  return holding;
}

void PrefillMessageFiles(const std::string& dir, int nodes, std::uintmax_t size) {
  for (int node = 1; node <= nodes; ++node) {
    const std::string file = MessageFile(dir, node);
    testing::WriteFileBytes(file, "");
    // resize_file needs an existing file, hence the empty one written first; the bytes it adds
    // read as zeros.
    fs::resize_file(file, size);
  }
}

int NodesHoldingAfter(const std::string& dir, int nodes, std::uintmax_t size,
                      const std::string& record) {
  int holding = 0;
  for (int node = 1; node <= nodes; ++node) {
    const std::string file = MessageFile(dir, node);
    std::ifstream in(file, std::ios::binary);
    std::string tail(record.size(), '\0');
    in.seekg(static_cast<std::streamoff>(size));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    // Both tests are needed: the bytes at `size` show that the record was appended there, and the
    // exact length that nothing follows it.
    if (fs::file_size(file) == size + record.size() && tail == record) ++holding;
  }
  return holding;
}

bool ResizeRoster(const std::string& dir, std::size_t records) {
  const std::string roster = testing::DataFilePath(dir, BenchTree(dir), "MULTNODE.DAT");
  // There is no O_CREAT, so the roster must already have been made by MakeBbs.
  const int fd = ::open(roster.c_str(), O_WRONLY);
  const bool resized =
      fd >= 0 && ::ftruncate(fd, static_cast<off_t>(records * testing::kNodeRecordSize)) == 0;
  // The message is printed before close, which could change errno.
  if (!resized) std::fprintf(stderr, "bench: %s: %s\n", roster.c_str(), std::strerror(errno));
  if (fd >= 0) ::close(fd);
  return resized;
}

std::string MakeEmulatorBbs(const std::string& dir, int nodes) {
  const testing::BbsTree tree = EmulatorTree(nodes);
  std::string problem = testing::LayOutBbsTree(dir, tree);
  if (problem.empty()) problem = testing::RemoveMessageFiles(dir, tree);
  if (!problem.empty()) {
    std::fprintf(stderr, "bench: %s\n", problem.c_str());
    return {};
  }
  return (fs::path(dir) / tree.main_folder).string();
}

void PrepareEmulatorMessageFiles(const std::string& dir, int nodes) {
  const testing::BbsTree tree = EmulatorTree();
  testing::RemoveMessageFiles(dir, tree);
  // With 255 nodes this makes 128 files, for 1, 3, ... 255, and leaves 127 to be created by the
  // run.
  for (int node = 1; node <= nodes; node += 2)
    testing::WriteFileBytes(testing::DataFilePath(dir, tree, EmulatorMessageName(node)), "");
}

int EmulatorNodesHolding(const std::string& dir, int nodes, const std::string& record) {
  const testing::BbsTree tree = EmulatorTree();
  int holding = 0;
  for (int node = 1; node <= nodes; ++node) {
    const std::string name = EmulatorMessageName(node);
    // An odd node fails if an upper-case file exists too, since the record may then have gone to a
    // new file instead of the one already there. This relies on a file system that tells the two
    // cases apart.
    const bool beside = node % 2 == 1 && fs::exists(testing::DataFilePath(
                                             dir, tree, "MESSAGE." + std::to_string(node)));
    if (!beside && testing::ReadFileBytes(testing::DataFilePath(dir, tree, name)) == record)
      ++holding;
  }
  return holding;
}

}  // namespace mirvak::bench
