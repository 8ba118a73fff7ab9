// Builders for the BBS's own files, as the tests lay them out on disk.
#pragma once

#include <string>
#include <vector>

namespace mirvak::testing {

// A RENEGADE.DAT of `size` bytes (one whole record by default) whose DataPath
// is `data_path`; the bytes the program does not use are filled with `filler`.
std::string ConfigRecord(const std::string& data_path, std::size_t size = 9471, char filler = 0);

// A MULTNODE.DAT with one record per marker; unused bytes are `filler`.
std::string Roster(const std::vector<unsigned>& markers, char filler = 0);

// The records of a message file; false when its bytes do not parse into
// whole records.
bool ParseRecords(const std::string& bytes, std::vector<std::string>& records);

}  // namespace mirvak::testing
