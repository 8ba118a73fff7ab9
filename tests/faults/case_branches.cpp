#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "faults/sweep_state.h"
#include "host/system_calls.h"

namespace mirvak::faults {
namespace {

// A case that has not ended by then is stuck: the alarm ends it.
constexpr unsigned kCaseAlarmSeconds = 20;
constexpr int kCaseSetUpFailed = 125;

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void Reap(SweepState& state) {
  int status = 0;
  pid_t pid;
  do {
    pid = waitpid(-1, &status, 0);
  } while (pid < 0 && errno == EINTR);
  if (pid < 0) {
    state.running.clear();
    return;
  }
  for (auto it = state.running.begin(); it != state.running.end(); ++it) {
    if (it->first != pid) continue;
    CaseLog& log = state.setup.cases[it->second];
    log.wait_status = status;
    log.ended = true;
    state.running.erase(it);
    return;
  }
}

// The sweep's own file work is done as the test's user, also after the
// program became the BBS's user (the test runs as root then, whose real
// user stays root: faulting_calls.cpp), and with the usual umask, not the
// program's; the program's identity and umask come back afterwards.
class AsTheTestsUser {
 public:
  AsTheTestsUser() : acting_(geteuid()), mask_(umask(022)) {
    if (acting_ != getuid() && seteuid(getuid()) != 0) acting_ = getuid();
  }
  ~AsTheTestsUser() {
    // Root can always take back an identity it acted as; if it could not,
    // the rest of the sweep would check the wrong process.
    if (acting_ != getuid() && seteuid(acting_) != 0) std::abort();
    umask(mask_);
  }
  AsTheTestsUser(const AsTheTestsUser&) = delete;
  AsTheTestsUser& operator=(const AsTheTestsUser&) = delete;

 private:
  uid_t acting_;
  mode_t mask_;
};

// A copy of the folder `from` at `to`, every entry with the owner and group
// it has there, links as links.
bool CopyWithOwners(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (error) return false;
  const auto keep_owner = [](const fs::path& source, const fs::path& copy) {
    struct stat status {};
    return lstat(source.c_str(), &status) == 0 &&
           lchown(copy.c_str(), status.st_uid, status.st_gid) == 0;
  };
  if (!keep_owner(from, to)) return false;
  for (fs::recursive_directory_iterator it(from, error), end; !error && it != end;
       it.increment(error)) {
    if (!keep_owner(it->path(), to / fs::relative(it->path(), from))) return false;
  }
  return !error;
}

// The case's own copies of the files and folders the sweep holds open, at
// the same descriptors, with the same flags and offsets.
bool ReopenFiles(SweepState& state) {
  for (int fd = 0; fd < kMaxDescriptors; ++fd) {
    const Descriptor& descriptor = state.descriptors[fd];
    if (!descriptor.tracked || fd == state.setup.terminal_fd) continue;
    const off_t offset = state.offsets[fd];
    const int fresh =
        open(InThisCase(descriptor.path).c_str(), descriptor.flags & ~(O_CREAT | O_EXCL | O_TRUNC));
    if (fresh < 0) return false;
    if (offset > 0 && lseek(fresh, offset, SEEK_SET) != offset) return false;
    if (dup2(fresh, fd) != fd) return false;
    close(fresh);
  }
  return true;
}

// A pseudo-terminal of the case's own in place of the sweep's, in the modes
// and size the sweep's had at the fork, with the keys the sweep has not read
// yet.
bool ReplaceTerminal(SweepState& state) {
  const int terminal = state.setup.terminal_fd;
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, &state.terminal_modes, &state.terminal_size) != 0) {
    return false;
  }
  const std::string& keys = state.setup.keys;
  const std::size_t read = std::min(state.key_bytes_read, keys.size());
  const std::size_t unread = keys.size() - read;
  if (unread > 0 && write(master, keys.data() + read, unread) != static_cast<ssize_t>(unread)) {
    return false;
  }
  if (dup2(slave, terminal) != terminal) return false;
  close(slave);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  state.case_master = master;
  return true;
}

void TakeOver(SweepState& state, int index) {
  CaseLog& log = state.setup.cases[index];
  state.this_case = &log;
  state.running.clear();
  alarm(kCaseAlarmSeconds);
  state.case_root = state.setup.folder_base + std::to_string(index);
  state.case_folder = state.case_root;
  if (!state.setup.main_folder.empty()) state.case_folder += "/" + state.setup.main_folder;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(state.case_folder).parent_path(),
                                      error);
  if (error || !CopyWithOwners(state.snapshot, state.case_folder) ||
      chdir(state.case_folder.c_str()) != 0 || !ReopenFiles(state) || !ReplaceTerminal(state)) {
    _exit(kCaseSetUpFailed);
  }
  log.set_up = true;
}

void Append(CaseLog& log, std::string_view bytes) {
  if (log.files_length + bytes.size() > kFilesCapture) {
    log.files_overflowed = true;
    return;
  }
  std::memcpy(log.files + log.files_length, bytes.data(), bytes.size());
  log.files_length += bytes.size();
}

void AppendFile(CaseLog& log, const std::string& name, const std::string* bytes) {
  Append(log, name);
  Append(log, std::string_view("", 1));
  Append(log, bytes == nullptr ? "-" : std::to_string(bytes->size()));
  Append(log, std::string_view("", 1));
  if (bytes != nullptr) Append(log, *bytes);
}

// Logs the files that are not as the sweep began, and removes the folder.
void LogFiles(SweepState& state) {
  namespace fs = std::filesystem;
  CaseLog& log = *state.this_case;
  const std::map<std::string, std::string>& first = state.setup.files;
  std::map<std::string, std::string> now;
  std::error_code error;
  const fs::path folder = state.case_folder;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    now[fs::relative(it->path(), folder).string()] = {std::istreambuf_iterator<char>(in),
                                                      std::istreambuf_iterator<char>()};
  }
  for (const auto& [name, bytes] : now) {
    const auto before = first.find(name);
    if (before == first.end() || before->second != bytes) AppendFile(log, name, &bytes);
  }
  for (const auto& [name, bytes] : first) {
    if (now.count(name) == 0) AppendFile(log, name, nullptr);
  }
  fs::remove_all(state.case_root, error);
}

// Runs in the case's process as it ends.
void FinishCase(SweepState& state) {
  AsTheTestsUser test;
  CaseLog& log = *state.this_case;
  if (state.case_master >= 0) {
    for (;;) {
      if (log.terminal_length == kTerminalCapture) {
        char spill[256];
        if (read(state.case_master, spill, sizeof spill) > 0) log.terminal_overflowed = true;
        break;
      }
      const ssize_t n = read(state.case_master, log.terminal + log.terminal_length,
                             kTerminalCapture - log.terminal_length);
      if (n <= 0) break;
      log.terminal_length += static_cast<std::size_t>(n);
    }
  }
  struct termios modes {};
  log.modes_restored =
      tcgetattr(state.setup.terminal_fd, &modes) == 0 && SameModes(modes, state.initial_modes);
  if (log.set_up) LogFiles(state);
}

}  // namespace

SweepState& State() {
  static SweepState state;
  return state;
}

std::string InThisCase(const char* path) {
  const SweepState& state = State();
  const std::string& root = state.setup.run_root;
  const std::string_view name(path);
  if (state.this_case == nullptr || root.empty() || !name.starts_with(root) ||
      (name.size() > root.size() && name[root.size()] != '/')) {
    return std::string(name);
  }
  return state.case_root + std::string(name.substr(root.size()));
}

void BranchCases(const CallRecord& call, int number) {
  SweepState& state = State();
  if (state.setup.planner == nullptr) return;
  AsTheTestsUser test;
  for (const PlannedFaults& plan : state.setup.planner(call, number)) {
    SweepLog& sweep = *state.setup.sweep;
    if (sweep.cases >= state.setup.max_cases) {
      sweep.cases_overflowed = true;
      return;
    }
    const int index = sweep.cases++;
    CaseLog& log = state.setup.cases[index];
    log.planned = static_cast<int>(std::min<std::size_t>(plan.size(), kMaxPlannedFaults));
    for (int i = 0; i < log.planned; ++i) log.plan[i] = plan[static_cast<std::size_t>(i)];
    log.terminal_offset = state.terminal_bytes;
    log.pid = -1;

    while (static_cast<int>(state.running.size()) >= state.setup.parallel_cases) Reap(state);
    for (int fd = 0; fd < kMaxDescriptors; ++fd) {
      if (state.descriptors[fd].tracked) state.offsets[fd] = lseek(fd, 0, SEEK_CUR);
    }
    const int terminal = state.setup.terminal_fd;
    if (tcgetattr(terminal, &state.terminal_modes) != 0 ||
        ioctl(terminal, TIOCGWINSZ, &state.terminal_size) != 0) {
      log.ended = true;
      continue;
    }
    if (state.folder_changed) {
      // Taken before the fork: the sweep changes its files as soon as it goes on.
      state.snapshot = state.setup.snapshot_base + std::to_string(state.snapshots++);
      CopyWithOwners(".", state.snapshot);
      state.folder_changed = false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      TakeOver(state, index);
      return;
    }
    log.pid = pid;
    if (pid < 0) {
      log.ended = true;
      continue;
    }
    state.running.emplace_back(pid, index);
  }
}

void EndSweepProcess(int status) {
  SweepState& state = State();
  if (state.setup.sweep != nullptr) {
    if (state.this_case != nullptr) {
      FinishCase(state);
    } else {
      while (!state.running.empty()) Reap(state);
    }
  }
  RealSystemCalls().exit_process(status);
  std::abort();
}

}  // namespace mirvak::faults
