// Records which files in one directory get opened or read, through inotify,
// so a test can tell that the program never touched a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirvak::e2e {

struct FileEvent {
  std::string name;  // empty for the directory itself
  bool opened = false;
  bool accessed = false;
};

class FileWatch {
 public:
  // Starts watching at once; fails the current test when inotify refuses.
  explicit FileWatch(const std::string& directory);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Every open or read event queued so far (events are queued when the
  // call is made, so after the program has ended nothing is missing).
  std::vector<FileEvent> Events();
  // Whether any event so far names `name`, compared without regard to case.
  bool Touched(std::string_view name);

 private:
  int fd_ = -1;
  std::vector<FileEvent> events_;
};

}  // namespace mirvak::e2e
