// A scratch directory for one program run, removed with everything in it
// when the object goes away.
#pragma once

#include <string>
#include <string_view>

namespace mirvak::e2e {

class TempDirectory {
 public:
  TempDirectory();  // fails the current test when no directory can be made
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const;

  // Each returns false (and fails the current test) when the file system
  // refuses; `name` may contain '/' for files in subdirectories.
  bool WriteFile(std::string_view name, std::string_view bytes) const;
  bool MakeDirectory(std::string_view name) const;
  bool MakeFifo(std::string_view name) const;
  // The file's bytes; empty with `*exists` false when it cannot be read.
  std::string ReadFile(std::string_view name, bool* exists = nullptr) const;

 private:
  std::string path_;
};

}  // namespace mirvak::e2e
