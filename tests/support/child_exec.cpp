/*
 * Readies a forked child for exec with direct system calls and stack memory, with no allocation or
 * stdio.
 */
#include "support/child_exec.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace mirvak::e2e {

void WriteAllInChild(int fd, const char* text) {
  for (std::size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void ResetForExec() {
#ifdef SYS_close_range
  // Without this call, or when it fails, the loop closes 3 to 1023 one by one.
  if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
  {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) {
    // The kernel refuses a new action for these two.
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace mirvak::e2e
