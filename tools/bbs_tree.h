// The files of a BBS as the program finds them, built from plain values: the
// bytes of RENEGADE.DAT, MULTNODE.DAT and mirvak.cfg, the record a broadcast
// appends to a message file, and a whole tree laid out in a folder. Written
// from the file formats themselves, not from the program's code, so that a
// fault in the program's reading of them shows. No test framework here: the
// demo and the benchmark build their trees with it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak::testing {

// RENEGADE.DAT is records of 9471 bytes; DataPath is a length byte at 5908
// and its characters after it. MULTNODE.DAT is one 198-byte record per node,
// whose first two bytes (low byte first) are not 0 for an active node.
inline constexpr std::size_t kConfigRecordSize = 9471;
inline constexpr std::size_t kDataPathOffset = 5908;
inline constexpr std::size_t kNodeRecordSize = 198;

// A RENEGADE.DAT of `size` bytes (one whole record by default) whose DataPath
// is `data_path`, cut where `size` ends; the other bytes are `filler`.
std::string ConfigRecord(std::string_view data_path, std::size_t size = kConfigRecordSize,
                         char filler = 0);

// A MULTNODE.DAT with one record per marker; the bytes after it are `filler`.
std::string Roster(const std::vector<unsigned>& markers, char filler = 0);

// A mirvak.cfg: the sender's name and the prefix, each ended by CR LF.
std::string ToolConfig(std::string_view name, std::string_view prefix);

// One whole record as a message file holds it after a broadcast of `message`
// from `name` with `prefix`: the length byte and the text, cut to 255.
std::string BroadcastRecord(std::string_view prefix, std::string_view name,
                            std::string_view message);

// Appends the records of a message file's `bytes` to `records`; false when
// the bytes end inside a record (the whole records before it are appended).
bool ParseRecords(std::string_view bytes, std::vector<std::string>& records);

// A whole BBS. Folders are relative to the folder the tree is laid out in;
// `data_path` is what RENEGADE.DAT names, which may be written the BBS's way
// (absolute, or a drive path of an emulator) while `data_folder` is where
// those files really are.
struct BbsTree {
  std::string sender_name = "Sysop";
  std::string sender_prefix = "[SO]";
  // One roster record per entry: its active marker.
  std::vector<unsigned> markers = {1, 0, 1, 1};
  std::string main_folder = "";  // mirvak.cfg and RENEGADE.DAT; "" the folder itself
  std::string data_path = "data/";
  std::string data_folder = "data";  // MULTNODE.DAT and the message files
};

// Writes mirvak.cfg and RENEGADE.DAT in the tree's main folder and
// MULTNODE.DAT in its data folder, under `root`, making the folders that are
// missing and leaving any other file there as it is. Empty when it did;
// otherwise what failed.
std::string LayOutBbsTree(const std::string& root, const BbsTree& tree);

// The path under `root` of `name` in the tree's data folder.
std::string DataFilePath(const std::string& root, const BbsTree& tree, std::string_view name);

// The names of the MESSAGE.<n> files in the tree's data folder under `root`,
// in any case (message.1 too), sorted; none when the folder is missing.
std::vector<std::string> MessageFiles(const std::string& root, const BbsTree& tree);

// Removes every message file of the tree under `root`, so that a run starts
// as after the BBS has shown and removed the last ones. Empty when it did;
// otherwise what failed.
std::string RemoveMessageFiles(const std::string& root, const BbsTree& tree);

}  // namespace mirvak::testing
