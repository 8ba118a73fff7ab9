/*
 * Lays out a small BBS folder on disk and later checks, byte for byte, what was written into its
 * MESSAGE.<n> files. Setup writes the configuration and the roster and clears old message files;
 * prefilling, if wanted, comes next, then the run under test, then the count of nodes that hold
 * the record. Nothing is kept in memory between calls, so they must agree on the folder and the
 * node count.
 */
#include "bbs_tree.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace mirvak::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kConfigRecordSize = 9471;
constexpr std::size_t kDataPathOffset = 5908;
constexpr std::size_t kNodeRecordSize = 198;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

bool MakeBbs(const std::string& dir, int nodes) {
  const fs::path root = fs::absolute(dir);
  const fs::path data = root / "data";
  fs::create_directories(data);
  RemoveMessageFiles(dir);
  WriteFile(root / "mirvak.cfg", "|15Sysop\r\n[SysOp]\r\n");

  const std::string data_path = data.string() + "/";
  // The path is stored as one length byte followed by its characters, so 255 is the longest that
  // fits. A 20-character path puts 20 at offset 5908 and its text at 5909 to 5928.
  if (data_path.size() > 255) return false;
  std::string config(kConfigRecordSize, '\0');
  config[kDataPathOffset] = static_cast<char>(data_path.size());
  config.replace(kDataPathOffset + 1, data_path.size(), data_path);
  WriteFile(root / "RENEGADE.DAT", config);

  std::string roster;
  for (int i = 0; i < nodes; ++i) {
    std::string record(kNodeRecordSize, '\0');
    record[0] = 1;
    roster += record;
  }
  WriteFile(data / "MULTNODE.DAT", roster);
  return true;
}

void RemoveMessageFiles(const std::string& dir) {
  const fs::path data = fs::path(dir) / "data";
  if (!fs::is_directory(data)) return;
  for (const auto& entry : fs::directory_iterator(data)) {
    // With position 0, rfind can match only at the start of the name, which makes this a prefix
    // test.
    if (entry.path().filename().string().rfind("MESSAGE.", 0) == 0) fs::remove(entry.path());
  }
}

std::string BroadcastRecord(const std::string& message) {
  const std::string text =
      "\x07|15Mirvak/2 |131.11\xE1%lf[SysOp] |15Sysop :%LF|10*|15 " + message + "%LF";
  // One byte holds the length. The fixed text takes 56 bytes, so a message may have at most 199;
  // for "hello" the byte is 61 and the whole record 62 bytes.
  return std::string(1, static_cast<char>(text.size())) + text;
}

int NodesHolding(const std::string& dir, int nodes, const std::string& record) {
  int holding = 0;
  for (int node = 1; node <= nodes; ++node) {
    const fs::path file = fs::path(dir) / "data" / ("MESSAGE." + std::to_string(node));
    if (ReadFile(file) == record) ++holding;
  }
  return holding;
}

void PrefillMessageFiles(const std::string& dir, int nodes, std::uintmax_t size) {
  for (int node = 1; node <= nodes; ++node) {
    const fs::path file = fs::path(dir) / "data" / ("MESSAGE." + std::to_string(node));
    WriteFile(file, "");
    fs::resize_file(file, size);
  }
}

int NodesHoldingAfter(const std::string& dir, int nodes, std::uintmax_t size,
                      const std::string& record) {
  int holding = 0;
  for (int node = 1; node <= nodes; ++node) {
    const fs::path file = fs::path(dir) / "data" / ("MESSAGE." + std::to_string(node));
    std::ifstream in(file, std::ios::binary);
    std::string tail(record.size(), '\0');
    in.seekg(static_cast<std::streamoff>(size));
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    // The size test rejects a file that got the record twice, which the bytes at `size` alone
    // would not show.
    if (fs::file_size(file) == size + record.size() && tail == record) ++holding;
  }
  return holding;
}

}  // namespace mirvak::bench
