/*
 * Runs a test body in a forked child and brings back its lines, its stderr and how it ended; also
 * turns user, group and capability state into plain values. In RunInChild the child sends lines
 * through one pipe with SayToParent, while the parent drains both pipes to their end, then reaps
 * the child and splits the lines.
 */
#include "support/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace mirvak::testing {
namespace {

int say_fd = -1;  // the child's end of the lines' pipe

// Everything that comes through both pipes until their writers close them,
// read as it comes, so that a child filling one never waits on the other.
void ReadBoth(int first, std::string& first_bytes, int second, std::string& second_bytes) {
  pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  std::string* bytes[2] = {&first_bytes, &second_bytes};
  int open_ends = 2;
  while (open_ends > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll skips a negative descriptor, so the finished pipe stays quiet while the other is
        // still read; the caller keeps its own copy to close.
        fds[i].fd = -1;
        --open_ends;
        continue;
      }
      bytes[i]->append(buffer, static_cast<std::size_t>(n));
    }
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void SayToParent(std::string_view line) {
  // Still -1 in the parent, where a call does nothing.
  if (say_fd < 0) return;
  std::string text(line);
  text.push_back('\n');
  WriteAll(say_fd, text);
}

ChildRun RunInChild(const std::function<void()>& body) {
  ChildRun run;
  int lines[2];
  int errors[2];
  if (pipe(lines) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  if (pipe(errors) != 0) {
    close(lines[0]);
    close(lines[1]);
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    for (const int fd : {lines[0], lines[1], errors[0], errors[1]}) close(fd);
    return run;
  }
  if (pid == 0) {
    close(lines[0]);
    close(errors[0]);
    dup2(errors[1], 2);
    close(errors[1]);
    say_fd = lines[1];
    body();
    // _exit skips exit handlers and stdio flushing, so the child doesn't write out buffers copied
    // from the parent.
    _exit(kBodyReturned);
  }
  // The parent's copies of the write ends must go first, or ReadBoth would never see the end of
  // either pipe.
  close(lines[1]);
  close(errors[1]);
  std::string said;
  // Drained before waitpid: a child blocked on a full pipe could not exit.
  ReadBoth(lines[0], said, errors[0], run.errors);
  close(errors[0]);
  close(lines[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  std::istringstream in(said);
  for (std::string line; std::getline(in, line);) run.said.push_back(line);
  return run;
}

void PrintTo(const ProcessIdentity& id, std::ostream* out) {
  *out << IdentityText(id);
}

ProcessIdentity CurrentIdentity() {
  ProcessIdentity id;
  getresuid(&id.real, &id.effective, &id.saved);
  getresgid(&id.real_group, &id.effective_group, &id.saved_group);
  // A size of 0 asks for the count alone; the second call fills the list.
  const int count = getgroups(0, nullptr);
  id.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
  const int got = getgroups(static_cast<int>(id.groups.size()), id.groups.data());
  id.groups.resize(static_cast<std::size_t>(std::max(got, 0)));
  // Sorted here as in ForGood, so the order of the groups makes no difference.
  std::sort(id.groups.begin(), id.groups.end());
  return id;
}

ProcessIdentity ForGood(uid_t user, gid_t group, std::vector<gid_t> groups) {
  std::sort(groups.begin(), groups.end());
  return {user, user, user, group, group, group, std::move(groups)};
}

// User 1000, group 100 with groups 27 and 4 from ForGood gives "u 1000/1000/1000 g 100/100/100 +4
// +27".
std::string IdentityText(const ProcessIdentity& id) {
  std::ostringstream text;
  text << "u " << id.real << "/" << id.effective << "/" << id.saved << " g " << id.real_group << "/"
       << id.effective_group << "/" << id.saved_group;
  for (const gid_t group : id.groups) text << " +" << group;
  return text.str();
}

std::uint64_t CapabilitySet(std::string_view name) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(name) + ":";
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with(prefix)) continue;
    return std::stoull(line.substr(prefix.size()), nullptr, 16);
  }
  // No such line, or no readable status file, gives all bits set, so it can't pass for an empty
  // set.
  return ~std::uint64_t{0};
}

}  // namespace mirvak::testing
