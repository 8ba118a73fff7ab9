// Makes a small demo BBS tree to run mirvak in, and shows what the run left in
// the nodes' message files.
//
//   demo_bbs make DIR   DIR/mirvak.cfg, DIR/RENEGADE.DAT naming DIR/data/ as the
//                       data folder, DIR/data/MULTNODE.DAT with four nodes, three
//                       of them active (1, 3 and 4)
//   demo_bbs show DIR   every record of every DIR/data/MESSAGE.<n>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kConfigRecordSize = 9471;
constexpr std::size_t kDataPathOffset = 5908;
constexpr std::size_t kNodeRecordSize = 198;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int Make(const fs::path& root) {
  const fs::path data = fs::absolute(root) / "data";
  fs::create_directories(data);
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.path().filename().string().rfind("MESSAGE.", 0) == 0) fs::remove(entry.path());
  }
  WriteFile(root / "mirvak.cfg", "|15Sysop\r\n[SysOp]\r\n");

  const std::string data_path = data.string() + "/";
  if (data_path.size() > 255) {
    std::fprintf(stderr, "demo_bbs: %s is too long a path for the BBS\n", data_path.c_str());
    return 1;
  }
  std::string config(kConfigRecordSize, '\0');
  config[kDataPathOffset] = static_cast<char>(data_path.size());
  config.replace(kDataPathOffset + 1, data_path.size(), data_path);
  WriteFile(root / "RENEGADE.DAT", config);

  const unsigned markers[] = {1, 0, 1, 0x8000};
  std::string roster;
  for (unsigned marker : markers) {
    std::string record(kNodeRecordSize, '\0');
    record[0] = static_cast<char>(marker & 0xFF);
    record[1] = static_cast<char>(marker >> 8);
    roster += record;
  }
  WriteFile(data / "MULTNODE.DAT", roster);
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

int Show(const fs::path& root) {
  const fs::path data = root / "data";
  std::vector<fs::path> files;
  if (fs::is_directory(data)) {
    for (const auto& entry : fs::directory_iterator(data)) {
      if (entry.path().filename().string().rfind("MESSAGE.", 0) == 0) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) std::printf("No message file was written.\n");
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::printf("%s (%zu bytes):\n", file.filename().c_str(), bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t length = static_cast<unsigned char>(bytes[at]);
      if (at + 1 + length > bytes.size()) {
        std::printf("  partial record at byte %zu\n", at);
        break;
      }
      std::printf("  record of %zu characters: %s\n", length,
                  Printable(bytes.substr(at + 1, length)).c_str());
      at += 1 + length;
    }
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
