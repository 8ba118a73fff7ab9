#include "runtime/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace mirvak {
namespace {

// The real calls. open and ioctl are variadic, and a folder's listing is
// several calls: the table holds plain functions in their place, named as
// their entries. exit_process is _exit itself. Every other entry is the C
// library's function of its name, which the lookup below finds past this
// namespace.
namespace real {

constexpr auto exit_process = &::_exit;

int open(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

int window_size(int fd, struct winsize* size) {
  return ::ioctl(fd, TIOCGWINSZ, size);
}

int list_folder(const char* path, std::vector<std::string>* names) {
  names->clear();
  std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path), ::closedir);
  if (!folder) return -1;
  int error = 0;
  for (;;) {
    errno = 0;  // readdir tells its end from a failure only by errno
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  folder.reset();
  if (error == 0) return 0;
  names->clear();
  errno = error;
  return -1;
}

constexpr SystemCalls kTable = {
#define MIRVAK_REAL_SYSTEM_CALL(name, Result, Parameters) .name = name,
    MIRVAK_SYSTEM_CALLS(MIRVAK_REAL_SYSTEM_CALL)
#undef MIRVAK_REAL_SYSTEM_CALL
};

}  // namespace real

}  // namespace

namespace system_calls_internal {
constinit SystemCalls table = real::kTable;
}  // namespace system_calls_internal

const SystemCalls& RealSystemCalls() {
  return real::kTable;
}

bool SysWriteAll(int fd, const void* buffer, std::size_t count) {
  const char* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t written = SysWrite(fd, bytes, count);
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace mirvak
