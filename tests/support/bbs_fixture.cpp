/*
 * Builds configuration and roster records as raw bytes and splits length-prefixed message records
 * back into strings.
 */
#include "support/bbs_fixture.h"

#include <algorithm>

namespace mirvak::testing {

namespace {
constexpr std::size_t kDataPathOffset = 5908;
constexpr std::size_t kNodeRecordSize = 198;
}  // namespace

std::string ConfigRecord(const std::string& data_path, std::size_t size, char filler) {
  // Made long enough for the whole path first, then cut to `size`: a 5-byte path needs 5914 bytes,
  // so a size of 5910 keeps its length byte and one character.
  std::string record(std::max(size, kDataPathOffset + 1 + data_path.size()), filler);
  record[kDataPathOffset] = static_cast<char>(data_path.size());
  record.replace(kDataPathOffset + 1, data_path.size(), data_path);
  record.resize(size);
  return record;
}

std::string Roster(const std::vector<unsigned>& markers, char filler) {
  std::string roster;
  for (unsigned marker : markers) {
    std::string record(kNodeRecordSize, filler);
    // Low byte first: marker 0x0102 is stored as 02 01.
    record[0] = static_cast<char>(marker & 0xFF);
    record[1] = static_cast<char>(marker >> 8);
    roster += record;
  }
  return roster;
}

bool ParseRecords(const std::string& bytes, std::vector<std::string>& records) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Unsigned, or lengths above 127 would turn negative.
    const std::size_t length = static_cast<unsigned char>(bytes[at]);
    if (at + 1 + length > bytes.size()) return false;
    records.push_back(bytes.substr(at + 1, length));
    at += 1 + length;
  }
  return true;
}

}  // namespace mirvak::testing
