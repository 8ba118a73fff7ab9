/*
 * Serializes a TerminfoFile: six 16-bit header values, the names with a NUL, flags, padding to an
 * even position, numbers, string offsets, string table and trailer. The functions that give
 * section positions recompute them from the same sizes without building the bytes, so a change to
 * the layout in CompileTerminfo must be made there too. A test can add an index to such a position
 * and damage one value with PutShort.
 */
#include "support/terminfo_file.h"

#include <cstdint>
#include <utility>

namespace mirvak::testing {
namespace {

void AppendShort(std::string& bytes, int value) {
  // The unsigned conversion gives negative markers their two's complement bytes: -1 becomes FF FF
  // and -2 becomes FE FF, low byte first.
  const auto bits = static_cast<std::uint16_t>(value);
  bytes += static_cast<char>(bits & 0xFF);
  bytes += static_cast<char>(bits >> 8);
}

void AppendLong(std::string& bytes, int value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
}

// The string table and each string's offset in it.
std::string Table(const TerminfoFile& file, std::vector<int>& offsets) {
  std::string table;
  for (const std::optional<std::string>& text : file.strings) {
    if (!text) {
      // An absent string takes an offset slot but no table bytes: "ab", nothing, "c" give offsets
      // 0, -1, 3 and a five-byte table.
      offsets.push_back(-1);
      continue;
    }
    offsets.push_back(static_cast<int>(table.size()));
    table += *text;
    table += '\0';
  }
  return table;
}

}  // namespace

std::size_t TerminfoNumbersAt(const TerminfoFile& file) {
  // Twelve header bytes, then the names and their NUL. The default 24-character names without
  // flags end at 37, which is padded to 38.
  const std::size_t at = 12 + file.names.size() + 1 + file.flags.size();
  return at + at % 2;
}

std::size_t TerminfoOffsetsAt(const TerminfoFile& file) {
  return TerminfoNumbersAt(file) + file.numbers.size() * (file.extended_numbers ? 4 : 2);
}

std::size_t TerminfoTableAt(const TerminfoFile& file) {
  return TerminfoOffsetsAt(file) + file.strings.size() * 2;
}

std::string CompileTerminfo(const TerminfoFile& file) {
  std::vector<int> offsets;
  const std::string table = Table(file, offsets);
  std::string bytes;
  AppendShort(bytes, file.extended_numbers ? 01036 : 0432);
  AppendShort(bytes, static_cast<int>(file.names.size() + 1));
  AppendShort(bytes, static_cast<int>(file.flags.size()));
  AppendShort(bytes, static_cast<int>(file.numbers.size()));
  AppendShort(bytes, static_cast<int>(file.strings.size()));
  AppendShort(bytes, static_cast<int>(table.size()));
  bytes += file.names;
  bytes += '\0';
  for (const signed char flag : file.flags) bytes += static_cast<char>(flag);
  // Must agree with the rounding in TerminfoNumbersAt, or the computed positions are off by one.
  if (bytes.size() % 2 != 0) bytes += '\0';
  for (const int number : file.numbers) {
    if (file.extended_numbers) {
      AppendLong(bytes, number);
    } else {
      AppendShort(bytes, number);
    }
  }
  for (const int offset : offsets) AppendShort(bytes, offset);
  bytes += table;
  bytes += file.trailer;
  return bytes;
}

void PutShort(std::string& bytes, std::size_t at, int value) {
  // The caller must keep both at and at + 1 inside bytes; nothing checks it.
  const auto bits = static_cast<std::uint16_t>(value);
  bytes[at] = static_cast<char>(bits & 0xFF);
  bytes[at + 1] = static_cast<char>(bits >> 8);
}

TerminfoFile TerminfoWithStrings(std::string names,
                                 std::vector<std::pair<int, std::string>> strings) {
  TerminfoFile file;
  file.names = std::move(names);
  for (auto& [index, text] : strings) {
    // Slots skipped by growing stay absent: index 5 in an empty file makes six slots, the first
    // five without a string. Indexes may come in any order but must not be negative, and a
    // repeated one replaces the earlier text.
    if (file.strings.size() <= static_cast<std::size_t>(index)) {
      file.strings.resize(static_cast<std::size_t>(index) + 1);
    }
    file.strings[static_cast<std::size_t>(index)] = std::move(text);
  }
  return file;
}

}  // namespace mirvak::testing
