/*
 * Makes a uniquely named folder, enters it, and on destruction goes back to the earlier directory
 * and deletes the folder with its contents. The file helpers build their paths through PathOf, so
 * they reach into the folder even if a test changes directory.
 */
#include "support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mirvak::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "mirvak-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_directory_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Going back first keeps the process from being left in a deleted working directory.
  std::filesystem::current_path(previous_directory_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::PathOf(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::ReadFile(std::string_view name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  // A file that cannot be opened reads as empty; Exists tells the two apart.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TempDir::MakeDirectory(std::string_view name) const {
  std::filesystem::create_directories(PathOf(name));
}

bool TempDir::Exists(std::string_view name) const {
  return std::filesystem::exists(PathOf(name));
}

}  // namespace mirvak::testing
