/*
 * Collects inotify events for one directory. The constructor sets the watch, so only opens and
 * reads made after it are queued. Events() drains the queue into events_, which is never cleared,
 * so each call returns the whole history; Touched() drains it too before searching by name.
 */
#include "support/file_watch.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace mirvak::e2e {

namespace {

// Names of different lengths compare unequal. The casts keep bytes above 127 from reaching tolower
// as negative values, which is undefined.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

FileWatch::FileWatch(const std::string& directory) {
  // Non-blocking, so that the read loop in Events() ends on an empty queue instead of hanging.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    ADD_FAILURE() << "inotify_init1: " << std::strerror(errno);
    return;
  }
  if (inotify_add_watch(fd_, directory.c_str(), IN_OPEN | IN_ACCESS) < 0) {
    ADD_FAILURE() << "inotify_add_watch(" << directory << "): " << std::strerror(errno);
  }
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

std::vector<FileEvent> FileWatch::Events() {
  if (fd_ < 0) return events_;
  alignas(inotify_event) char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: the queue is empty
    for (ssize_t offset = 0; offset < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      FileEvent recorded;
      if (event->len > 0) recorded.name = event->name;  // NUL-padded
      recorded.opened = (event->mask & IN_OPEN) != 0;
      recorded.accessed = (event->mask & IN_ACCESS) != 0;
      if (recorded.opened || recorded.accessed) events_.push_back(recorded);
      // Entries vary in length: the header, then len bytes of name and padding.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return events_;
}

bool FileWatch::Touched(std::string_view name) {
  const std::vector<FileEvent> events = Events();
  return std::any_of(events.begin(), events.end(),
                     [&](const FileEvent& e) { return SameIgnoringCase(e.name, name); });
}

}  // namespace mirvak::e2e
