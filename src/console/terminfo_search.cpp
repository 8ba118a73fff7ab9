#include "console/terminfo_search.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace mirvak {
namespace {

// The longest file name Linux file systems take.
constexpr std::size_t kMaxTerminalName = NAME_MAX;

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// The directories to look in, in order, each once: a directory named twice
// would only repeat the same failed opens.
std::vector<std::string> Directories(const TerminfoSearch& search) {
  std::vector<std::string> directories;
  const auto add = [&](std::string directory) {
    if (directory.empty()) return;
    if (std::find(directories.begin(), directories.end(), directory) != directories.end()) return;
    directories.push_back(std::move(directory));
  };
  // terminfo(5) says $TERMINFO is then the only place, but ncurses goes on
  // to the others, and entries found there have always been used.
  if (IsSet(search.terminfo)) add(search.terminfo);
  if (IsSet(search.home)) add(std::string(search.home) + "/.terminfo");
  if (IsSet(search.terminfo_dirs)) {
    const std::string_view list = search.terminfo_dirs;
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = list.find(':', start);
      const std::string_view element = list.substr(start, colon - start);
      add(element.empty()
              ? std::string(search.default_directory != nullptr ? search.default_directory : "")
              : std::string(element));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  for (const char* directory : search.system_directories) {
    if (directory != nullptr) add(directory);
  }
  return directories;
}

// The whole regular file at `path`; nothing when it cannot be opened or read,
// is no regular file or is larger than any entry.
std::optional<TerminfoBytes> ReadEntryFile(const std::string& path) {
  // O_NONBLOCK: a FIFO where an entry should be must not stall the program
  // in open; it is no regular file and is passed over.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<TerminfoBytes> bytes;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<unsigned long long>(status.st_size) <= kMaxTerminfoFileSize) {
    TerminfoBytes buffer = TerminfoBytes::OfSize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    while (got < buffer.size) {
      const ssize_t n = ::read(fd, buffer.data.get() + got, buffer.size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank since fstat is read as it now is.
    buffer.size = got;
    bytes = std::move(buffer);
  }
  ::close(fd);
  return bytes;
}

std::optional<TerminfoEntry> ReadEntry(const std::string& path) {
  std::optional<TerminfoBytes> bytes = ReadEntryFile(path);
  if (!bytes) return std::nullopt;
  return ParseTerminfoEntry(std::move(*bytes));
}

}  // namespace

TerminfoSearch TerminfoSearchOfProcess() {
  TerminfoSearch search;
  if (getauxval(AT_SECURE) != 0) return search;
  search.terminfo = std::getenv("TERMINFO");
  search.home = std::getenv("HOME");
  search.terminfo_dirs = std::getenv("TERMINFO_DIRS");
  return search;
}

bool IsTerminalNameSafe(std::string_view term) {
  return !term.empty() && term.size() <= kMaxTerminalName && term != "." && term != ".." &&
         term.find('/') == std::string_view::npos && term.find('\0') == std::string_view::npos;
}

std::optional<TerminfoEntry> FindTerminfoEntry(std::string_view term,
                                               const TerminfoSearch& search) {
  if (!IsTerminalNameSafe(term)) return std::nullopt;
  constexpr char kHexDigits[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  const char letter[] = {term[0], '\0'};
  const char hex[] = {kHexDigits[first >> 4], kHexDigits[first & 0x0F], '\0'};
  for (const std::string& directory : Directories(search)) {
    for (const char* subdirectory : {letter, hex}) {
      std::string path = directory;
      path += '/';
      path += subdirectory;
      path += '/';
      path += term;
      if (path.size() >= PATH_MAX) continue;
      if (std::optional<TerminfoEntry> entry = ReadEntry(path)) return entry;
    }
  }
  return std::nullopt;
}

}  // namespace mirvak
