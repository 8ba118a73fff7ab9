/*
 * Turns the bytes of a compiled terminfo entry into section offsets, then answers capability
 * lookups straight from those bytes. Parsing lays the sections end to end from the header's sizes
 * and keeps the buffer in the entry beside the offsets. The lookups rely on that layout: they test
 * the index against its section's count and then read without a further check of the file's
 * length. String and name results point into the entry's buffer, so they must not outlive it.
 */
#include "console/terminfo_entry.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace mirvak {
namespace {

// Octal: 0432 is 0x011A, so a legacy file begins with the bytes 1A 01.
constexpr int kLegacyMagic = 0432;     // 16-bit numbers
constexpr int kExtendedMagic = 01036;  // 32-bit numbers
constexpr std::size_t kHeaderSize = 12;

// Little-endian, as the format stores them on every machine. The callers
// have checked that the bytes are inside.
int Short(std::string_view bytes, std::size_t at) {
  // Through unsigned char first: where char is signed, a byte such as 0xFE would otherwise spread
  // ones over the high half.
  const auto low = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]));
  const auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + 1]));
  // The signed 16-bit step makes the bytes FF FF come out as -1, not 65535.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

int Long(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // From the highest byte down, since the last one stored is the most significant.
  for (std::size_t i = 4; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::optional<TerminfoEntry> ParseTerminfoEntry(TerminfoBytes file) {
  const std::string_view bytes = file.view();
  // Comes before the header is read, because Short does not check its range.
  if (bytes.size() < kHeaderSize || bytes.size() > kMaxTerminfoFileSize) return std::nullopt;
  const int magic = Short(bytes, 0);
  if (magic != kLegacyMagic && magic != kExtendedMagic) return std::nullopt;
  int sizes[5];
  for (std::size_t i = 0; i < 5; ++i) {
    sizes[i] = Short(bytes, 2 + 2 * i);
    // A negative size would turn into a huge one in the casts below.
    if (sizes[i] < 0) return std::nullopt;
  }
  TerminfoEntry entry;
  entry.number_width = magic == kExtendedMagic ? 4 : 2;
  entry.names_size = static_cast<std::size_t>(sizes[0]);
  entry.flag_count = static_cast<std::size_t>(sizes[1]);
  entry.number_count = static_cast<std::size_t>(sizes[2]);
  entry.string_count = static_cast<std::size_t>(sizes[3]);
  entry.table_size = static_cast<std::size_t>(sizes[4]);
  // Each size is at most 32767, so these sums cannot overflow.
  entry.names = kHeaderSize;
  entry.flags = entry.names + entry.names_size;
  entry.numbers = entry.flags + entry.flag_count;
  // With 10 bytes of names and 3 flags, the flags start at 22 and end at 25, so the numbers start
  // at 26.
  entry.numbers += entry.numbers % 2;  // the numbers start on an even byte
  entry.strings = entry.numbers + entry.number_count * entry.number_width;
  entry.table = entry.strings + entry.string_count * 2;
  // No section starts before the previous one ends, so this one test covers them all.
  if (entry.table + entry.table_size > bytes.size()) return std::nullopt;
  entry.bytes = std::move(file);
  return entry;
}

std::optional<TerminfoEntry> ParseTerminfoEntry(std::string_view bytes) {
  TerminfoBytes copy = TerminfoBytes::OfSize(bytes.size());
  // An empty view may hold a null pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(copy.data.get(), bytes.data(), bytes.size());
  return ParseTerminfoEntry(std::move(copy));
}

bool TerminfoFlag(const TerminfoEntry& entry, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entry.flag_count) return false;
  // 0 absent, 0376 cancelled; anything but 1 is no flag.
  return entry.bytes.data[entry.flags + static_cast<std::size_t>(index)] == 1;
}

int TerminfoNumber(const TerminfoEntry& entry, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entry.number_count) return -1;
  const std::size_t at = entry.numbers + static_cast<std::size_t>(index) * entry.number_width;
  const int value =
      entry.number_width == 4 ? Long(entry.bytes.view(), at) : Short(entry.bytes.view(), at);
  // -1 absent, -2 cancelled; other negative values are invalid.
  return value >= 0 ? value : -1;
}

std::optional<std::string_view> TerminfoString(const TerminfoEntry& entry, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entry.string_count) return std::nullopt;
  const int offset = Short(entry.bytes.view(), entry.strings + 2 * static_cast<std::size_t>(index));
  // -1 absent, -2 cancelled.
  if (offset < 0 || static_cast<std::size_t>(offset) >= entry.table_size) return std::nullopt;
  const std::string_view table(entry.bytes.data.get() + entry.table, entry.table_size);
  // The search stops at the table's end, so an unterminated last string is not read past it.
  const std::size_t end = table.find('\0', static_cast<std::size_t>(offset));
  if (end == std::string_view::npos) return std::nullopt;
  return table.substr(static_cast<std::size_t>(offset), end - static_cast<std::size_t>(offset));
}

std::string_view TerminfoNames(const TerminfoEntry& entry) {
  const std::string_view names(entry.bytes.data.get() + entry.names, entry.names_size);
  // Without a NUL, find gives npos and the whole section is returned.
  return names.substr(0, names.find('\0'));
}

}  // namespace mirvak
