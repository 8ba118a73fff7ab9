#include "host/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace mirvak {
namespace {

// The real calls. openat, ioctl and prctl are variadic, and a folder's
// listing is several calls: the table holds plain functions in their place,
// named as their entries. Every other entry is the C library's function of
// its name, which the lookup below finds past this namespace.
namespace real {

constexpr auto exit_process = &::_exit;

int openat(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

int set_not_dumpable() {
  return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

int window_size(int fd, struct winsize* size) {
  return ::ioctl(fd, TIOCGWINSZ, size);
}

// A listing's bound, far past any BBS folder: a folder of more names is
// searched by exact names only (EOVERFLOW), and its listing's memory stays
// within a few tens of MiB.
constexpr std::size_t kMaxListedNames = 1 << 20;
constexpr std::size_t kMaxListedBytes = 64 << 20;

int list_folder(int folder, std::vector<std::string>* names) {
  names->clear();
  // A descriptor of its own: closedir closes it, the folder's stays.
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(fd), ::closedir);
  if (!listing) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  int error = 0;
  std::size_t bytes = 0;
  for (;;) {
    errno = 0;  // readdir tells its end from a failure only by errno
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bytes += name.size();
    if (names->size() == kMaxListedNames || bytes > kMaxListedBytes) {
      error = EOVERFLOW;
      break;
    }
    names->emplace_back(name);
  }
  listing.reset();
  if (error == 0) return 0;
  names->clear();
  names->shrink_to_fit();
  errno = error;
  return -1;
}

constexpr SystemCalls kTable = {
#define MIRVAK_REAL_SYSTEM_CALL(name, Wrapper, retry, Result, Parameters) .name = name,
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
