/*
 * Makes a uniquely named folder for a test and removes it, contents included, when the object is
 * destroyed. The other methods resolve names against that folder through PathOf. A failed write or
 * creation records a non-fatal test failure and returns false, so the caller decides whether to
 * stop.
 */
#include "e2e/temp_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace mirvak::e2e {

TempDirectory::TempDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mirvak-e2e-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer with its own
  // terminating null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp(" << pattern << "): " << std::strerror(errno);
    return;
  }
  path_ = buffer.data();
}

TempDirectory::~TempDirectory() {
  // The path stays empty if mkdtemp failed, and then there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDirectory::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

bool TempDirectory::WriteFile(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so the check below catches open, write and flush errors alike.
  out.close();
  if (!out) {
    ADD_FAILURE() << "cannot write " << PathOf(name);
    return false;
  }
  return true;
}

bool TempDirectory::MakeDirectory(std::string_view name) const {
  if (mkdir(PathOf(name).c_str(), 0755) != 0) {
    ADD_FAILURE() << "mkdir(" << PathOf(name) << "): " << std::strerror(errno);
    return false;
  }
  return true;
}

bool TempDirectory::MakeFifo(std::string_view name) const {
  if (mkfifo(PathOf(name).c_str(), 0644) != 0) {
    ADD_FAILURE() << "mkfifo(" << PathOf(name) << "): " << std::strerror(errno);
    return false;
  }
  return true;
}

std::string TempDirectory::ReadFile(std::string_view name, bool* exists) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  // Tells an empty file from one that could not be opened; both return an empty string.
  if (exists != nullptr) *exists = static_cast<bool>(in);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace mirvak::e2e
