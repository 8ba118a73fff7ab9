/*
 * Makes a uniquely named folder, enters it on request, and deletes it on destruction. The calls
 * that create something build their path with PathOf and turn an error into a nonfatal GoogleTest
 * failure plus a false return, so the caller decides whether to stop. ReadFile and Exists report a
 * missing file through their results instead.
 */
#include "support/temp_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "tools/file_bytes.h"

namespace mirvak::testing {

namespace fs = std::filesystem;

TempDirectory::TempDirectory(CurrentDirectory current) {
  std::string pattern = (fs::temp_directory_path() / "mirvak-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp(" + pattern + "): " + std::strerror(errno));
  }
  path_ = pattern;
  if (current == CurrentDirectory::kEnter) {
    // Saved before the change of directory; being non-empty is also what tells the destructor to
    // go back.
    previous_directory_ = fs::current_path().string();
    fs::current_path(path_);
  }
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  if (!previous_directory_.empty()) fs::current_path(previous_directory_, ignored);
  fs::remove_all(path_, ignored);
}

std::string TempDirectory::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

bool TempDirectory::WriteFile(std::string_view name, std::string_view bytes) const {
  // An empty string means the write succeeded; otherwise it is the text of the failure.
  const std::string problem = WriteFileBytes(PathOf(name), bytes);
  if (problem.empty()) return true;
  ADD_FAILURE() << problem;
  return false;
}

bool TempDirectory::MakeDirectory(std::string_view name) const {
  std::error_code error;
  // A folder that already exists is no error here, whereas mkfifo below refuses a name already
  // taken.
  fs::create_directories(PathOf(name), error);
  if (!error) return true;
  ADD_FAILURE() << "create_directories(" << PathOf(name) << "): " << error.message();
  return false;
}

bool TempDirectory::MakeFifo(std::string_view name) const {
  if (mkfifo(PathOf(name).c_str(), 0644) == 0) return true;
  ADD_FAILURE() << "mkfifo(" << PathOf(name) << "): " << std::strerror(errno);
  return false;
}

std::string TempDirectory::ReadFile(std::string_view name, bool* exists) const {
  std::optional<std::string> bytes = ReadFileBytes(PathOf(name));
  // An empty file and an unreadable one both return "", so only this flag separates them.
  if (exists != nullptr) *exists = bytes.has_value();
  return bytes.value_or(std::string());
}

bool TempDirectory::Exists(std::string_view name) const {
  std::error_code ignored;
  return fs::exists(PathOf(name), ignored);
}

}  // namespace mirvak::testing
