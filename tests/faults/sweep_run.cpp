/*
 * Builds a temporary tree and a pseudo-terminal, forks a child that runs the program there through
 * the sweep's call table, and collects what the run left behind. Results come back by two routes:
 * the logs lie in shared mappings made before the fork, so the child's writes show in the parent,
 * while terminal bytes, modes and files are read by the parent itself. The constructor does all of
 * this and returns once the child has ended. The accessors then only decode the logs, which live
 * until the destructor unmaps them and removes the tree.
 */
#include "faults/sweep_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mman.h>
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
#include <stdexcept>

#include "broadcast/driver.h"
#include "console/console.h"
#include "faults/faulting_calls.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"

namespace mirvak::faults {
namespace {

namespace fs = std::filesystem;

// The console's descriptor inside the sweep.
constexpr int kConsoleFd = 3;
constexpr int kMaxCases = 6144;
// A sweep that has not ended by then is stuck: the alarm ends it.
constexpr unsigned kSweepAlarmSeconds = 600;

// The message takes errno as it stands, so nothing that could change errno may come between the
// failing call and this one.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

template <typename T>
T* MapShared(std::size_t count) {
  // MAP_SHARED keeps one copy of the pages across forks; a private mapping would leave the
  // parent's logs at zero. MAP_NORESERVE lets the array for kMaxCases be mapped whole without
  // setting swap aside for it.
  void* memory = mmap(nullptr, sizeof(T) * count, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  Check(memory != MAP_FAILED, "mmap");
  // Zero-filled pages are the logs' starting state.
  return static_cast<T*>(memory);
}

// A sweep makes and removes a folder per case: in memory, where the system
// offers a place there, they cost far less than on disk.
fs::path TemporaryFolder() {
  const char* shared_memory = "/dev/shm";
  // A TMPDIR set by the user wins over the in-memory folder.
  if (std::getenv("TMPDIR") == nullptr && access(shared_memory, W_OK | X_OK) == 0) {
    return shared_memory;
  }
  return fs::temp_directory_path();
}

// Counts the processors this process may run on, not those the machine has; 1 if that cannot be
// told.
int UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// The files, and the folders from `root` down to them, with the modes a
// BBS's own tree has whatever the test's umask: as root the program refuses
// a RENEGADE.DAT or mirvak.cfg others may write.
void WriteFolder(const fs::path& root, const fs::path& folder, const SweepFolder& tree) {
  const FolderFiles& files = tree.files;
  fs::create_directories(folder);
  for (const auto& [name, bytes] : files) {
    const fs::path path = folder / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    Check(out.good(), "writing the folder");
  }
  // Links come after the files, whose paths have made the folders by then. No folder is made for a
  // link alone.
  for (const auto& [name, target] : tree.links) {
    Check(symlink(target.c_str(), (folder / name).c_str()) == 0, "symlink");
  }
  // The iterator below does not visit the root itself. Links are skipped there because chmod would
  // follow them to their targets.
  Check(chmod(root.c_str(), 0755) == 0, "chmod");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    Check(chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644) == 0, "chmod");
  }
}

// An error while walking ends the walk instead of throwing, so a folder that cannot be opened
// gives an empty map.
FolderFiles ReadFolder(const fs::path& folder) {
  FolderFiles files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    files[fs::relative(it->path(), folder).string()] = {std::istreambuf_iterator<char>(in),
                                                        std::istreambuf_iterator<char>()};
  }
  return files;
}

// Compares field by field, leaving out the line speeds.
bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Needs a non-blocking descriptor: the read that finds nothing waiting then returns -1 and ends
// the loop, where a blocking one would hang.
void Drain(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void Decode(int wait_status, RunOutput& output) {
  output.exited = WIFEXITED(wait_status);
  output.exit_status = output.exited ? WEXITSTATUS(wait_status) : -1;
  output.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
}

[[noreturn]] void RunSweepProcess(const SweepSetup& setup, const std::string& folder, int slave) {
  // _exit skips the exit handlers and buffered output inherited from the test process.
  if (chdir(folder.c_str()) != 0) _exit(125);
  // With the master on 3 and the slave on 4, dup2 puts the slave over the master at 3, and
  // close_range then drops 4 and everything above.
  if (slave != kConsoleFd) dup2(slave, kConsoleFd);
  // Nothing of the test's stays open in the sweep.
  close_range(kConsoleFd + 1, ~0u, 0);
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  alarm(kSweepAlarmSeconds);
  // The descriptor must already be in place, since this reads the terminal's initial modes from
  // it; the program's own start follows, so that its calls find the table in Sys().
  InstallSweepCalls(setup);

  // What main() does, with the pseudo-terminal as the console.
  TakeFailure();
  InstallSignalHandlers();
  InitConsole(kConsoleFd, kConsoleFd);
  EndRun(RunBroadcast());
}

}  // namespace

// Gives `folder` and everything in it to the other user.
void GiveToOtherUser(const fs::path& folder) {
  // lchown changes a link itself, never the file it points to.
  Check(lchown(folder.c_str(), kOtherUser, kOtherGroup) == 0, "chown");
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    Check(lchown(entry.path().c_str(), kOtherUser, kOtherGroup) == 0, "chown");
  }
}

Sweep::Sweep(const SweepFolder& folder, const std::string& keys, Planner planner) {
  std::string pattern = (TemporaryFolder() / "mirvak-faults-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  // The other user must reach the folders it owns.
  Check(chmod(pattern.c_str(), 0755) == 0, "chmod");
  // Every path in the setup is built on this one, which has to be absolute because the child
  // changes its current directory.
  base_ = fs::canonical(pattern).string();
  first_files_ = folder.files;
  const std::string run_root = base_ + "/run";
  const std::string run_folder =
      folder.main_folder.empty() ? run_root : run_root + "/" + folder.main_folder;
  WriteFolder(run_root, run_folder, folder);
  if (!folder.others_folder.empty()) GiveToOtherUser(run_folder + "/" + folder.others_folder);
  sweep_log_ = MapShared<SweepLog>(1);
  case_logs_ = MapShared<CaseLog>(kMaxCases);

  struct winsize size {};
  size.ws_col = kTerminalColumns;
  size.ws_row = kTerminalRows;
  int master = -1;
  int slave = -1;
  Check(openpty(&master, &slave, nullptr, nullptr, &size) == 0, "openpty");
  // A shell's modes for a line-reading program, without echo and without
  // CR-to-LF, so that the keys typed ahead arrive as typed (Enter is 13).
  struct termios modes {};
  Check(tcgetattr(slave, &modes) == 0, "tcgetattr");
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  Check(tcsetattr(slave, TCSANOW, &modes) == 0, "tcsetattr");
  // Read back rather than copied from `modes`, so the later comparison is with what the terminal
  // really took on.
  struct termios initial_modes {};
  Check(tcgetattr(slave, &initial_modes) == 0, "tcgetattr");
  // Typed only after the modes are set, because echo and CR translation happen as bytes arrive,
  // not as they are read.
  Check(write(master, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()),
        "typing the keys");
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

  SweepSetup setup;
  setup.sweep = sweep_log_;
  setup.cases = case_logs_;
  setup.max_cases = kMaxCases;
  setup.planner = planner;
  setup.run_root = run_root;
  setup.main_folder = folder.main_folder;
  setup.folder_base = base_ + "/case-";
  setup.snapshot_base = base_ + "/snapshot-";
  setup.files = folder.files;
  setup.keys = keys;
  setup.terminal_fd = kConsoleFd;
  setup.parallel_cases = std::clamp(UsableProcessors(), 1, 32);

  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) RunSweepProcess(setup, run_folder, slave);

  int status = 0;
  // The terminal is emptied while waiting: its buffer is finite, and a child writing to a full one
  // would block and never end. The 20 ms limit makes a silent child's end noticed too.
  for (;;) {
    pollfd output{master, POLLIN, 0};
    poll(&output, 1, 20);
    Drain(master, output_.terminal_output);
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
  }
  // Takes what the child wrote between the last drain and its end. The parent's own open slave
  // keeps the terminal alive for this and for reading its modes.
  Drain(master, output_.terminal_output);
  Decode(status, output_);
  output_.error_output.assign(sweep_log_->report, sweep_log_->report_length);
  struct termios after {};
  output_.modes_restored = tcgetattr(slave, &after) == 0 && SameModes(after, initial_modes);
  output_.files = ReadFolder(run_folder);
  close(master);
  close(slave);
}

Sweep::~Sweep() {
  munmap(sweep_log_, sizeof(SweepLog));
  munmap(case_logs_, sizeof(CaseLog) * kMaxCases);
  std::error_code ignored;
  // The error code form keeps a failed removal from throwing out of a destructor.
  fs::remove_all(base_, ignored);
}

std::vector<CallRecord> Sweep::Calls() const {
  // The call counter goes on past the end of the record array, so it is capped before it serves as
  // a length.
  const int count = std::min(sweep_log_->calls, kMaxLoggedCalls);
  return {sweep_log_->records, sweep_log_->records + count};
}

// Rebuilds a case's whole result from the sweep's and what the case logged. With a terminal_offset
// of 300 and 120 bytes of its own, its terminal output is the sweep's first 300 bytes and then
// those 120.
RunOutput Sweep::CaseOutput(int index) const {
  const CaseLog& log = case_logs_[index];
  RunOutput output;
  // A case that never ended keeps the defaults: not exited, status -1, signal 0.
  if (log.ended) Decode(log.wait_status, output);
  output.error_output.assign(log.report, log.report_length);
  output.terminal_output = output_.terminal_output.substr(0, log.terminal_offset) +
                           std::string(log.terminal, log.terminal_length);
  output.modes_restored = log.modes_restored;
  output.files = first_files_;
  const std::string_view logged(log.files, log.files_length);
  // Each entry is a name, a NUL, a size, a NUL and that many bytes, so contents may hold NULs
  // themselves. For A.DAT with size 3, name_end is 5, size_end 7, the bytes start at 8 and the
  // next entry at 11.
  for (std::size_t at = 0; at < logged.size();) {
    const std::size_t name_end = logged.find('\0', at);
    const std::size_t size_end = logged.find('\0', name_end + 1);
    // An entry cut off before its second NUL ends the decoding; those before it stand.
    if (name_end == std::string_view::npos || size_end == std::string_view::npos) break;
    const std::string name(logged.substr(at, name_end - at));
    const std::string_view size = logged.substr(name_end + 1, size_end - name_end - 1);
    at = size_end + 1;
    // A size of "-" marks a file of the first state that the case no longer has, and no bytes
    // follow it.
    if (size == "-") {
      output.files.erase(name);
      continue;
    }
    const auto length = static_cast<std::size_t>(std::stoul(std::string(size)));
    output.files[name] = std::string(logged.substr(at, length));
    at += length;
  }
  return output;
}

}  // namespace mirvak::faults
