// Compiled terminfo entries built in memory, for the tests of the reader:
// the layout tic writes, with every value chosen by the test, so that a test
// can damage exactly the byte it means to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mirvak::testing {

struct TerminfoFile {
  bool extended_numbers = false;  // magic 01036 and 32-bit numbers
  std::string names = "mirvak-test|a test entry";
  std::vector<signed char> flags;  // 0 absent, 1 set, -2 cancelled
  std::vector<int> numbers;        // -1 absent, -2 cancelled
  // Nothing: absent (offset -1).
  std::vector<std::optional<std::string>> strings;
  // Bytes after the string table, where the extended section would be.
  std::string trailer;
};

// The file's bytes.
std::string CompileTerminfo(const TerminfoFile& file);

// Where the sections of CompileTerminfo(file) start.
std::size_t TerminfoNumbersAt(const TerminfoFile& file);
std::size_t TerminfoOffsetsAt(const TerminfoFile& file);
std::size_t TerminfoTableAt(const TerminfoFile& file);

// Overwrites the little-endian 16-bit value at `at`.
void PutShort(std::string& bytes, std::size_t at, int value);

// A file with the given string capabilities at their indexes (the others
// absent), as the search and capability tests want it.
TerminfoFile TerminfoWithStrings(std::string names,
                                 std::vector<std::pair<int, std::string>> strings);

}  // namespace mirvak::testing
