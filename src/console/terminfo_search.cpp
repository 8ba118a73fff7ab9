#include "console/terminfo_search.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace mirvak {
namespace {

// The longest file name Linux file systems take.
constexpr std::size_t kMaxTerminalName = NAME_MAX;

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// A directory to look in: `base` with `suffix` after it ("$HOME" and
// "/.terminfo"), so that none has to be put together before it is tried.
struct Directory {
  std::string_view base;
  std::string_view suffix;
  friend bool operator==(const Directory&, const Directory&) = default;
};

// Calls `look(directory)` for each directory to look in, in order, each
// once (a directory named twice would only repeat the same failed opens),
// until it returns true; whether one did.
template <typename Look>
bool ForEachDirectory(const TerminfoSearch& search, Look look) {
  // The directories tried so far; TERMINFO_DIRS may name many, and only
  // then does this grow beyond its first few.
  std::vector<Directory> tried;
  const auto take = [&](Directory directory) {
    if (directory.base.empty()) return false;
    if (std::find(tried.begin(), tried.end(), directory) != tried.end()) return false;
    tried.push_back(directory);
    return look(directory);
  };
  tried.reserve(8);
  // terminfo(5) says $TERMINFO is then the only place, but ncurses goes on
  // to the others, and entries found there have always been used.
  if (IsSet(search.terminfo) && take({search.terminfo, {}})) return true;
  if (IsSet(search.home) && take({search.home, "/.terminfo"})) return true;
  if (IsSet(search.terminfo_dirs)) {
    const std::string_view list = search.terminfo_dirs;
    const std::string_view fallback =
        search.default_directory != nullptr ? search.default_directory : "";
    std::size_t start = 0;
    for (;;) {
      const std::size_t colon = list.find(':', start);
      const std::string_view element = list.substr(start, colon - start);
      if (take({element.empty() ? fallback : element, {}})) return true;
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  for (const char* directory : search.system_directories) {
    if (directory != nullptr && take({directory, {}})) return true;
  }
  return false;
}

// The whole regular file at `path`; nothing when it cannot be opened or read,
// is no regular file or is larger than any entry.
std::optional<TerminfoBytes> ReadEntryFile(const char* path) {
  // O_NONBLOCK: a FIFO where an entry should be must not stall the program
  // in open; it is no regular file and is passed over.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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

std::optional<TerminfoEntry> ReadEntry(const char* path) {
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
  std::optional<TerminfoEntry> found;
  ForEachDirectory(search, [&](const Directory& directory) {
    for (const char* subdirectory : {letter, hex}) {
      // directory/x/term, made in place; one too long for a path is no file.
      char path[PATH_MAX];
      std::size_t length = 0;
      for (const std::string_view part :
           {directory.base, directory.suffix, std::string_view("/"), std::string_view(subdirectory),
            std::string_view("/"), term}) {
        if (part.size() >= sizeof path - length) return false;
        part.copy(path + length, part.size());
        length += part.size();
      }
      path[length] = '\0';
      found = ReadEntry(path);
      if (found) return true;
    }
    return false;
  });
  return found;
}

}  // namespace mirvak
