/*
 * Builds the bytes of a BBS's files in memory and lays them out on disk under a root. The record
 * builders touch no files; LayOutBbsTree writes what they return and stops at the first step that
 * gives a non-empty problem text. Files are found through data_folder, while data_path is only
 * text stored in the configuration record. MessageFiles supplies the names that RemoveMessageFiles
 * deletes.
 */
#include "tools/bbs_tree.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "tools/file_bytes.h"

namespace mirvak::testing {
namespace {

namespace fs = std::filesystem;

std::string Join(const std::string& root, std::string_view folder) {
  // An empty folder means the root itself, so no trailing slash is added.
  if (folder.empty()) return root;
  return root + "/" + std::string(folder);
}

std::string MakeFolders(const std::string& path) {
  std::error_code error;
  fs::create_directories(path, error);
  if (error) return "create_directories(" + path + "): " + error.message();
  return {};
}

}  // namespace

std::string ConfigRecord(std::string_view data_path, std::size_t size, char filler) {
  // Made long enough for the whole path first, so the writes below stay in range, and cut to size
  // last. With "data/" and size 5911 the buffer is 5908 + 1 + 5 = 5914 bytes, and the cut leaves
  // the length byte and "da".
  std::string record(std::max(size, kDataPathOffset + 1 + data_path.size()), filler);
  // One byte holds the length, so the path can have at most 255 characters.
  record[kDataPathOffset] = static_cast<char>(data_path.size());
  record.replace(kDataPathOffset + 1, data_path.size(), data_path);
  record.resize(size);
  return record;
}

std::string Roster(const std::vector<unsigned>& markers, char filler) {
  std::string roster;
  for (const unsigned marker : markers) {
    std::string record(kNodeRecordSize, filler);
    record[0] = static_cast<char>(marker & 0xFF);
    // Only the low 16 bits of a marker are stored: 0x8001 becomes 01 80.
    record[1] = static_cast<char>(marker >> 8);
    roster += record;
  }
  return roster;
}

std::string ToolConfig(std::string_view name, std::string_view prefix) {
  return std::string(name) + "\r\n" + std::string(prefix) + "\r\n";
}

std::string BroadcastRecord(std::string_view prefix, std::string_view name,
                            std::string_view message) {
  std::string text = "\x07|15Mirvak/2 |131.11\xE1%lf" + std::string(prefix) + " " +
                     std::string(name) + " :%LF|10*|15 " + std::string(message) + "%LF";
  // The length must fit in one byte. The cut takes the end of the text, so a long message loses
  // its closing %LF first.
  if (text.size() > 255) text.resize(255);
  return static_cast<char>(text.size()) + text;
}

bool ParseRecords(std::string_view bytes, std::vector<std::string>& records) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Through unsigned char, lengths from 128 to 255 stay positive where char is signed.
    const std::size_t length = static_cast<unsigned char>(bytes[at]);
    // For 02 h i 03 a b, the second record starts at 3 and would need 3 + 1 + 3 = 7 bytes of 6, so
    // parsing stops with the first record kept.
    if (at + 1 + length > bytes.size()) return false;
    records.emplace_back(bytes.substr(at + 1, length));
    at += 1 + length;
  }
  return true;
}

std::string LayOutBbsTree(const std::string& root, const BbsTree& tree) {
  const std::string main = Join(root, tree.main_folder);
  std::string problem = MakeFolders(main);
  // Both folders must exist before the files are written into them.
  if (problem.empty()) problem = MakeFolders(Join(root, tree.data_folder));
  if (problem.empty()) {
    problem =
        WriteFileBytes(main + "/mirvak.cfg", ToolConfig(tree.sender_name, tree.sender_prefix));
  }
  if (problem.empty())
    problem = WriteFileBytes(main + "/RENEGADE.DAT", ConfigRecord(tree.data_path));
  if (problem.empty()) {
    problem = WriteFileBytes(DataFilePath(root, tree, "MULTNODE.DAT"), Roster(tree.markers));
  }
  return problem;
}

std::string DataFilePath(const std::string& root, const BbsTree& tree, std::string_view name) {
  return Join(root, tree.data_folder) + "/" + std::string(name);
}

std::vector<std::string> MessageFiles(const std::string& root, const BbsTree& tree) {
  std::vector<std::string> names;
  std::error_code error;
  // If the folder cannot be opened, the error overload yields an end iterator and the loop does
  // not run.
  for (const auto& entry : fs::directory_iterator(Join(root, tree.data_folder), error)) {
    std::string name = entry.path().filename().string();
    // The BBS's platform compares names without regard to case.
    std::string upper = name;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name keeps its own spelling, since a case-sensitive file system would not find the
    // upper-case copy.
    if (upper.starts_with("MESSAGE.")) names.push_back(std::move(name));
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

std::string RemoveMessageFiles(const std::string& root, const BbsTree& tree) {
  // The names are collected before the first removal, so the folder is not changed while it is
  // being iterated.
  for (const std::string& name : MessageFiles(root, tree)) {
    std::error_code error;
    const std::string path = DataFilePath(root, tree, name);
    // A file that has already gone is not an error here.
    fs::remove(path, error);
    if (error) return "remove(" + path + "): " + error.message();
  }
  return {};
}

}  // namespace mirvak::testing
