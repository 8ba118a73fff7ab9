// A temporary directory for file fixtures, made the current directory while
// the object lives (the program looks its files up there).
#pragma once

#include <string>
#include <string_view>

namespace mirvak::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view name) const;
  void WriteFile(std::string_view name, std::string_view bytes) const;
  std::string ReadFile(std::string_view name) const;
  void MakeDirectory(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
  std::string previous_directory_;
};

}  // namespace mirvak::testing
