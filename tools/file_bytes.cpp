/*
 * Moves whole files to and from strings with plain POSIX calls, looping because one read or write
 * may cover only part of the data.
 */
#include "tools/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mirvak::testing {
namespace {

// Call it straight after the failing call, before another one can overwrite errno.
std::string Problem(const char* call, const std::string& path) {
  return std::string(call) + "(" + path + "): " + std::strerror(errno);
}

}  // namespace

std::string WriteFileBytes(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Problem("open", path);
  std::string problem;
  while (!bytes.empty() && problem.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      problem = Problem("write", path);
    } else {
      // A short write drops only what was taken: if 4 of 10 bytes go out, the next pass offers the
      // remaining 6.
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  if (close(fd) != 0 && problem.empty()) problem = Problem("close", path);
  return problem;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      close(fd);
      if (got < 0) return std::nullopt;
      // A read of 0 is end of file, so an empty file gives an empty string, not nullopt.
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace mirvak::testing
