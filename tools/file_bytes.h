// Whole files as bytes, for the helpers that lay out and read back the files
// of a test, the demo or the benchmark. Failures come back as a message that
// names the call and the path, never as an exception.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvak::testing {

// Makes `path` hold exactly `bytes` (created or emptied first). Empty when it
// did; otherwise what failed ("open(path): No such file or directory").
std::string WriteFileBytes(const std::string& path, std::string_view bytes);

// The bytes of the file at `path`; nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);

}  // namespace mirvak::testing
