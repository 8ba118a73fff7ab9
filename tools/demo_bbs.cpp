// Makes a small demo BBS to run mirvak in, laid out the way a DOS emulator
// keeps one on Linux, and shows what the run left in the nodes' message files.
//
//   demo_bbs make DIR   DIR/drive_c/rg/, the host folder of the BBS's C:\RG:
//                       mirvak.cfg, RENEGADE.DAT naming C:\RG\DATA\ as the
//                       data folder, DATA/MULTNODE.DAT with four nodes, three
//                       of them active (1, 3 and 4), and DATA/message.3 in
//                       lower case, holding one record from earlier
//   demo_bbs show DIR   every record of every message file in DATA/, in any case
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tools/bbs_tree.h"
#include "tools/file_bytes.h"

namespace {

using mirvak::testing::BbsTree;

// The emulator's drive C: is DIR/drive_c; mirvak, run in the BBS's main
// folder, finds the drive from there.
BbsTree DemoTree() {
  BbsTree tree;
  tree.sender_name = "|15Sysop";
  tree.sender_prefix = "[SysOp]";
  tree.markers = {1, 0, 1, 0x8000};
  tree.main_folder = "drive_c/rg";
  tree.data_path = "C:\\RG\\DATA\\";
  tree.data_folder = "drive_c/rg/DATA";
  return tree;
}

// A record the BBS left in node 3's file before the demo's broadcast.
constexpr char kEarlierMessage[] = "Earlier: the BBS wrote this file as message.3";

int Make(const std::string& root) {
  const BbsTree tree = DemoTree();
  std::string problem = mirvak::testing::LayOutBbsTree(root, tree);
  if (problem.empty()) problem = mirvak::testing::RemoveMessageFiles(root, tree);
  if (problem.empty()) {
    const std::string record =
        std::string(1, static_cast<char>(sizeof kEarlierMessage - 1)) + kEarlierMessage;
    problem = mirvak::testing::WriteFileBytes(
        mirvak::testing::DataFilePath(root, tree, "message.3"), record);
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "demo_bbs: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 32 && c < 127) {
      shown.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

int Show(const std::string& root) {
  const BbsTree tree = DemoTree();
  const std::vector<std::string> names = mirvak::testing::MessageFiles(root, tree);
  if (names.empty()) std::printf("No message file was written.\n");
  for (const std::string& name : names) {
    const std::optional<std::string> bytes =
        mirvak::testing::ReadFileBytes(mirvak::testing::DataFilePath(root, tree, name));
    if (!bytes) {
      std::printf("%s cannot be read\n", name.c_str());
      continue;
    }
    std::printf("%s (%zu bytes):\n", name.c_str(), bytes->size());
    std::vector<std::string> records;
    const bool whole = mirvak::testing::ParseRecords(*bytes, records);
    std::size_t at = 0;
    for (const std::string& record : records) {
      std::printf("  record of %zu characters: %s\n", record.size(), Printable(record).c_str());
      at += 1 + record.size();
    }
    if (!whole) std::printf("  partial record at byte %zu\n", at);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") return Make(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "show") return Show(argv[2]);
  std::fprintf(stderr, "usage: demo_bbs make|show DIR\n");
  return 2;
}
