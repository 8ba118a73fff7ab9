// A private folder for one test's files, removed with everything in it when
// the object goes away. Every way the file system refuses fails the current
// test (and the call returns false), so a fixture never goes missing unseen.
#pragma once

#include <string>
#include <string_view>

namespace mirvak::testing {

// Whether the folder is the current directory while the object lives (the
// program looks its files up there).
enum class CurrentDirectory { kKeep, kEnter };

class TempDirectory {
 public:
  // Throws (a test failure) when no folder can be made.
  explicit TempDirectory(CurrentDirectory current = CurrentDirectory::kKeep);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  // `name` may contain '/' for files in subfolders, here and below.
  std::string PathOf(std::string_view name) const;

  // The file holds exactly `bytes`; its folder must exist.
  bool WriteFile(std::string_view name, std::string_view bytes) const;
  // The folder and any missing folders above it.
  bool MakeDirectory(std::string_view name) const;
  bool MakeFifo(std::string_view name) const;

  // The file's bytes; empty with `*exists` false when it cannot be read.
  std::string ReadFile(std::string_view name, bool* exists = nullptr) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
  std::string previous_directory_;  // empty unless the folder was entered
};

}  // namespace mirvak::testing
