/*
 * Starts a child on the slave side of a pseudo-terminal and plays the terminal on the master side,
 * in one thread built around poll. Start prepares descriptors, arguments and environment and
 * forks; after that the waits go through PumpUntil and PumpOnce, which move output into the
 * screen, queued input to the program and the child's end into end_. A run is over when the child,
 * its terminal output and its standard error have each ended, and Finish joins what they left into
 * one Result. WaitUntilIdle compares the byte counts kept here with what /proc tells about the
 * program.
 */
#include "support/pty_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/child_exec.h"

namespace mirvak::e2e {

namespace {

#ifdef MIRVAK_BINARY
constexpr const char* kMirvakBinary = MIRVAK_BINARY;
#else
constexpr const char* kMirvakBinary = "mirvak";
#endif

// After a forced kill only the last output is left to collect.
constexpr std::chrono::milliseconds kDrainAfterKill{2'000};

// Adds one flag and keeps those already set. `get` and `set` must be a matching pair: F_GETFD with
// F_SETFD for descriptor flags, F_GETFL with F_SETFL for status flags.
void SetFlag(int fd, int get, int set, int flag) {
  const int flags = fcntl(fd, get);
  if (flags >= 0) fcntl(fd, set, flags | flag);
}

std::map<std::string, std::string> BuildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> environment = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
      // Not the harness's home: no private terminfo or settings of whoever runs the tests.
      {"HOME", options.working_directory.empty() ? "/" : options.working_directory},
      {"TERM", "xterm-256color"},
      {"LANG", "C.UTF-8"},
  };
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  // The caller's entries come last so that they win over the base and the sanitizer options:
  // {"TERM", "linux"} replaces the default, {"LANG", nullopt} removes the variable altogether.
  for (const auto& [name, value] : options.environment) {
    if (value) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  return environment;
}

// Runs in the forked child: only async-signal-safe calls from here on.
// `input`, `output` and `stderr_write` are -1 for the terminal.
[[noreturn]] void ExecChild(int slave, int input, int output, int stderr_write,
                            const char* directory, const char* program, char* const* argv,
                            char* const* envp) {
  // TIOCSCTTY works for a session leader that has no controlling terminal yet, so the new session
  // must come first.
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  // The copies made by dup2 do not inherit close-on-exec: descriptors 0 to 2 survive execve while
  // the originals close by themselves.
  dup2(input >= 0 ? input : slave, STDIN_FILENO);
  dup2(output >= 0 ? output : slave, STDOUT_FILENO);
  dup2(stderr_write >= 0 ? stderr_write : slave, STDERR_FILENO);
  ResetForExec();
  // SIGQUIT and the faults must not leave core files in the test's directory.
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (directory != nullptr && chdir(directory) != 0) {
    WriteAllInChild(STDERR_FILENO, "harness: cannot change to the working directory\n");
    // _exit skips the exit handlers and stdio buffers copied from the harness, which would
    // otherwise run or be written a second time.
    _exit(127);
  }
  execve(program, argv, envp);
  WriteAllInChild(STDERR_FILENO, "harness: cannot execute the program\n");
  _exit(127);
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts, A9
// does not, so the result is 1.
std::size_t CodePoints(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The whitespace-separated fields of the first line of a /proc file.
std::vector<std::string> ProcFields(pid_t pid, const char* name) {
  // A file that cannot be opened or read leaves the line empty and so gives no fields;
  // WaitUntilIdle uses that to see whether /proc is readable.
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  std::string line;
  std::getline(in, line);
  std::istringstream words(line);
  std::vector<std::string> fields;
  for (std::string word; words >> word;) fields.push_back(word);
  return fields;
}

// Time left as a poll timeout, cut to whole milliseconds: 0.9 ms gives 0, which callers take as
// time up. The upper bound keeps the value within an int for very long limits.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000));
}

}  // namespace

Session::~Session() {
  // This goes first because recording the child's end still reads the modes through slave_. That
  // also closes slave_ and sets it to -1, so the loop below does not close it twice.
  KillChild();
  for (int fd : {master_, slave_, stderr_fd_, pidfd_}) {
    if (fd >= 0) close(fd);
  }
}

void Session::KillChild() {
  // Both guards matter: kill with pid -1 would signal every process the harness may signal, and
  // the number of a child already reaped may belong to another process.
  if (pid_ <= 0 || child_ended_) return;
  kill(pid_, SIGKILL);
  // Blocking here is bounded in practice, as SIGKILL cannot be caught or ignored. It also reaps
  // the child, so no zombie stays behind.
  CheckChild(/*block=*/true);
}

bool Session::Start(const RunOptions& options) {
  // One Session serves one run: the output, counters and cached result are not reset for a second.
  if (pid_ > 0) {
    ADD_FAILURE() << "Session::Start called twice";
    return false;
  }
  screen_ = std::make_unique<TerminalScreen>(options.columns, options.rows);
  screen_->Feed(options.prefill);

  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return false;
  }
  // Without close-on-exec the program would inherit spare copies of both ends, and a copy of the
  // master would keep the terminal from hanging up.
  SetFlag(master_, F_GETFD, F_SETFD, FD_CLOEXEC);
  SetFlag(slave_, F_GETFD, F_SETFD, FD_CLOEXEC);
  // ReadTerminal and WriteTerminal loop until EAGAIN, so on a blocking master they would hang once
  // there is nothing more to move.
  SetFlag(master_, F_GETFL, F_SETFL, O_NONBLOCK);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  // The size is set before the fork so that the program finds it at its first query. The modes
  // saved here are what RecordEnd compares with.
  if (ioctl(slave_, TIOCSWINSZ, &size) != 0 || tcgetattr(slave_, &modes_before_) != 0) {
    ADD_FAILURE() << "setting up the terminal: " << std::strerror(errno);
    return false;
  }
  int stderr_pipe[2];
  if (pipe2(stderr_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return false;
  }
  // Both are closed in the parent once the child has them.
  int input = -1;
  int output = -1;
  auto close_redirections = [&] {
    for (int fd : {input, output}) {
      if (fd >= 0) close(fd);
    }
  };
  if (options.piped_input) {
    int input_pipe[2];
    if (pipe2(input_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return false;
    }
    input = input_pipe[0];
    // Everything fits in the pipe at once, so the write end can close before the start.
    const std::string& bytes = *options.piped_input;
    // 65536 bytes is the usual capacity of a Linux pipe. Nobody reads from it yet, so a larger
    // write would block the harness for good.
    const bool written =
        bytes.size() <= 65536 &&
        write(input_pipe[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(input_pipe[1]);
    if (!written) {
      ADD_FAILURE() << "cannot put " << bytes.size() << " bytes in the input pipe";
      close_redirections();
      return false;
    }
  }
  if (!options.output_file.empty()) {
    // The harness opens the file before the child changes directory, so a relative path counts
    // from the harness's own directory and not from working_directory.
    output = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
      ADD_FAILURE() << "open(" << options.output_file << "): " << std::strerror(errno);
      close_redirections();
      return false;
    }
  }

  // Everything the child needs is built before the fork.
  const std::string program = options.program.empty() ? kMirvakBinary : options.program;
  std::vector<std::string> argument_strings = {program};
  argument_strings.insert(argument_strings.end(), options.arguments.begin(),
                          options.arguments.end());
  std::vector<char*> argv;
  // argv and envp point into the strings of these vectors, so neither vector may change between
  // here and execve.
  for (std::string& a : argument_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment_strings;
  for (const auto& [name, value] : BuildEnvironment(options)) {
    environment_strings.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : environment_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* directory =
      options.working_directory.empty() ? nullptr : options.working_directory.c_str();

  pid_ = fork();
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    close(stderr_pipe[0]);
    close(stderr_pipe[1]);
    close_redirections();
    return false;
  }
  if (pid_ == 0) {
    // With error_to_terminal the pipe still exists, but the program does not get it: its write end
    // closes at execve and the harness soon reads an empty stream to its end.
    ExecChild(slave_, input, output, options.error_to_terminal ? -1 : stderr_pipe[1], directory,
              program.c_str(), argv.data(), envp.data());
  }
  close_redirections();
  // While the parent held this end open, the pipe would not report its end and AllEnded could not
  // become true.
  close(stderr_pipe[1]);
  stderr_fd_ = stderr_pipe[0];
  SetFlag(stderr_fd_, F_GETFL, F_SETFL, O_NONBLOCK);
#ifdef SYS_pidfd_open
  // A failed call leaves -1 here, and PumpOnce then falls back to asking for the child every 10 ms
  // at most. slave_ stays open in the parent for Resize and for reading the modes after the end.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
#endif
  return true;
}

// The three end separately: output may still wait in a buffer after the child is gone, and a
// process it left behind can hold the terminal or the pipe open.
bool Session::AllEnded() const {
  return child_ended_ && terminal_ended_ && stderr_fd_ < 0;
}

// Returns without saying why it stopped: done, all ended or time up. Callers therefore test their
// own condition again. `done` is looked at before the clock, so a condition that already holds
// succeeds even with no time left.
void Session::PumpUntil(Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done() && !AllEnded()) {
    const int left = MillisecondsUntil(deadline);
    if (left == 0) return;
    PumpOnce(left);
  }
}

// One round of poll over whatever is still open. The slots in fds shift as streams end, so each
// *_at holds the index of its stream, or -1 when it is not polled. POLLOUT is asked for only with
// input pending, since a writable terminal would otherwise end each poll at once and make the loop
// spin.
void Session::PumpOnce(int timeout_ms) {
  pollfd fds[3];
  int count = 0;
  int terminal_at = -1, stderr_at = -1, child_at = -1;
  if (master_ >= 0 && !terminal_ended_) {
    terminal_at = count;
    fds[count++] = {master_, static_cast<short>(POLLIN | (pending_input_.empty() ? 0 : POLLOUT)),
                    0};
  }
  if (stderr_fd_ >= 0) {
    stderr_at = count;
    fds[count++] = {stderr_fd_, POLLIN, 0};
  }
  if (pidfd_ >= 0 && !child_ended_) {
    child_at = count;
    fds[count++] = {pidfd_, POLLIN, 0};
  }
  // Without a pidfd the child's end is only seen by asking now and then.
  if (pidfd_ < 0 && !child_ended_) timeout_ms = std::min(timeout_ms, 10);
  if (count == 0) return;
  if (poll(fds, static_cast<nfds_t>(count), timeout_ms) < 0) return;  // EINTR: the caller loops

  if (terminal_at >= 0) {
    // A hangup can come without POLLIN. It still needs the read, because the error from that read
    // is what sets terminal_ended_.
    if (fds[terminal_at].revents & (POLLIN | POLLHUP | POLLERR)) ReadTerminal();
    if (fds[terminal_at].revents & POLLOUT) WriteTerminal();
  }
  if (stderr_at >= 0 && (fds[stderr_at].revents & (POLLIN | POLLHUP | POLLERR))) {
    ReadStandardError();
  }
  if (!child_ended_ && (pidfd_ < 0 || (child_at >= 0 && fds[child_at].revents != 0))) {
    CheckChild(/*block=*/false);
  }
}

void Session::ReadTerminal() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      const std::string_view bytes(buffer, static_cast<std::size_t>(n));
      output_.append(bytes);
      screen_->Feed(bytes);
      // What the screen answers to the program's queries goes back as if typed. It joins
      // pending_input_ and is later counted in typed_total_, as the program reads it like any key.
      pending_input_ += screen_->TakeReplies();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO: every slave descriptor is closed and the buffer is drained.
    if (n == 0 || errno == EIO) terminal_ended_ = true;
    return;  // EAGAIN: nothing more for now
  }
}

// Hands over as much as the terminal takes. With 5 bytes pending and 3 accepted, 3 are erased and
// added to typed_total_; on EAGAIN the other 2 stay for the next POLLOUT.
void Session::WriteTerminal() {
  while (!pending_input_.empty()) {
    const ssize_t n = write(master_, pending_input_.data(), pending_input_.size());
    if (n > 0) {
      pending_input_.erase(0, static_cast<std::size_t>(n));
      typed_total_ += static_cast<unsigned long long>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) pending_input_.clear();  // nobody left to read it
    return;
  }
}

void Session::ReadStandardError() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(stderr_fd_, buffer, sizeof buffer);
    if (n > 0) {
      standard_error_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // End of file or a real error. The -1 takes the pipe out of PumpOnce's poll and counts as
    // ended in AllEnded.
    close(stderr_fd_);
    stderr_fd_ = -1;
    return;
  }
}

void Session::CheckChild(bool block) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  // With WNOHANG a running child gives 0, so nothing is recorded. A child can be reaped once,
  // which is why callers check child_ended_ first.
  if (got == pid_) RecordEnd(status);
}

void Session::RecordEnd(int wait_status) {
  child_ended_ = true;
  end_.exited = WIFEXITED(wait_status);
  end_.exit_status = end_.exited ? WEXITSTATUS(wait_status) : -1;
  end_.signaled = WIFSIGNALED(wait_status);
  end_.signal = end_.signaled ? WTERMSIG(wait_status) : 0;
  termios after{};
  // The modes have to be read before slave_ is closed below, as it is the harness's way to the
  // terminal's settings.
  if (tcgetattr(slave_, &after) == 0) {
    end_.modes_difference = ModesDifference(modes_before_, after);
  } else {
    end_.modes_difference = std::string("tcgetattr after the end: ") + std::strerror(errno);
  }
  end_.modes_restored = end_.modes_difference.empty();
  // With the last slave descriptor closed the master reads EIO once drained:
  // that is the end of the output.
  close(slave_);
  slave_ = -1;
  pending_input_.clear();
}

bool Session::WaitUntil(const std::function<bool(const TerminalScreen&)>& condition,
                        std::chrono::milliseconds limit) {
  if (!screen_) return false;
  PumpUntil(Clock::now() + limit, [&] { return condition(*screen_); });
  // Asked again because the pump also stops on a timeout or at the end of the run. Output that
  // meets the condition just as the program ends still counts as success.
  return condition(*screen_);
}

bool Session::WaitForText(int row, int column, std::string_view text,
                          std::chrono::milliseconds limit) {
  // TextAt takes a number of cells, not bytes: "é " is three bytes but two cells.
  const int cells = static_cast<int>(CodePoints(text));
  return WaitUntil(
      [&](const TerminalScreen& screen) { return screen.TextAt(row, column, cells) == text; },
      limit);
}

bool Session::WaitForBlankScreen(std::chrono::milliseconds limit) {
  return WaitUntil([](const TerminalScreen& screen) { return screen.AllBlank(); }, limit);
}

bool Session::Type(std::string_view bytes) {
  if (pid_ <= 0 || child_ended_) return false;
  pending_input_.append(bytes);
  PumpUntil(Clock::now() + kDefaultWait, [&] { return pending_input_.empty(); });
  // RecordEnd empties pending_input_ too, so an empty queue alone does not show that the bytes
  // were delivered.
  return pending_input_.empty() && !child_ended_;
}

bool Session::Signal(int signal_number) {
  if (pid_ <= 0 || child_ended_) return false;
  return kill(pid_, signal_number) == 0;
}

bool Session::Resize(int columns, int rows) {
  if (pid_ <= 0 || child_ended_ || slave_ < 0) return false;
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  return ioctl(slave_, TIOCSWINSZ, &size) == 0;
}

// The file holds "name: value" pairs. rchar counts what all the program's reads returned, files at
// startup included, so WaitUntilIdle works from a base and not from the plain number.
std::optional<unsigned long long> Session::BytesRead() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/io");
  for (std::string name; in >> name;) {
    unsigned long long value = 0;
    if (!(in >> value)) break;
    if (name == "rchar:") return value;
  }
  return std::nullopt;
}

bool Session::BlockedWaitingForInput() const {
  // "number arg1 arg2 arg3 ...", or "running".
  const std::vector<std::string> fields = ProcFields(pid_, "syscall");
  // "running" is a single field, and a process blocked outside a system call shows three, so
  // neither passes. For poll, fields[0] is the call's number and fields[3] its third argument, the
  // timeout. A wait with a time limit does not count, since the program may go on without a key.
  if (fields.size() < 4) return false;
  char* end = nullptr;
  const long number = std::strtol(fields[0].c_str(), &end, 10);
  if (*end != '\0') return false;
  const std::string& third = fields[3];
#ifdef SYS_poll
  // poll(fds, count, timeout): a timeout of -1, as an int or sign-extended.
  if (number == SYS_poll) return third == "0xffffffffffffffff" || third == "0xffffffff";
#endif
  // ppoll(fds, count, timeout pointer, mask): no timeout is a null pointer.
  if (number == SYS_ppoll) return third == "0x0";
  return false;
}

bool Session::WaitUntilIdle(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || child_ended_) return false;
  const Clock::time_point deadline = Clock::now() + limit;
  // The base must be a count with no typed bytes in it; otherwise they would be expected a second
  // time.
  if (!read_base_ && typed_total_ != 0) {
    ADD_FAILURE() << "WaitUntilIdle: the first call must come before any typing";
    return false;
  }
  // Read /proc first and check the child afterwards: a program that ends in between is then seen
  // as ended and not reported as a lack of access.
  const bool unreadable = ProcFields(pid_, "syscall").empty() || !BytesRead();
  CheckChild(/*block=*/false);  // an ended program has nothing left to read there
  if (child_ended_) return false;
  if (unreadable) {
    ADD_FAILURE() << "WaitUntilIdle: /proc/" << pid_ << "/syscall and /io cannot be read here "
                  << "(they need ptrace access to the program, see kernel.yama.ptrace_scope)";
    return false;
  }
  auto idle = [&] {
    if (!pending_input_.empty()) return false;
    const std::optional<unsigned long long> bytes_read = BytesRead();
    if (!bytes_read) return false;
    // The count first, then the call: a wait seen after every byte was read
    // is a wait for more.
    if (read_base_ && *bytes_read != *read_base_ + typed_total_) return false;
    if (!BlockedWaitingForInput()) return false;
    // Set once, at the first wait found with no time limit, and kept for the rest of the session.
    if (!read_base_) read_base_ = *bytes_read;
    return true;
  };
  for (;;) {
    if (idle()) break;
    if (child_ended_ || MillisecondsUntil(deadline) == 0) return false;
    // The program's state is only seen by asking: look again shortly,
    // collecting its output meanwhile.
    PumpOnce(std::min(2, MillisecondsUntil(deadline)));
  }
  // What it wrote before it blocked is all readable now.
  ReadTerminal();
  // This pipe may hold text that no poll has reported yet, so it is read directly.
  if (stderr_fd_ >= 0) ReadStandardError();
  return true;
}

Result Session::Finish(std::chrono::milliseconds limit) {
  if (result_) return *result_;
  Result result;
  if (pid_ <= 0) {
    ADD_FAILURE() << "Session::Finish without a started program";
    result_ = result;
    return result;
  }
  // The condition is never true, so this runs until everything has ended or the time is up.
  PumpUntil(Clock::now() + limit, [] { return false; });
  if (!AllEnded()) {
    ADD_FAILURE() << "the program did not end within " << limit.count() << " ms; killing it.\n"
                  << Dump();
    // Taken before KillChild, which sets child_ended_. A program that ended by itself but whose
    // output came late is marked timed_out only if the output is still open after the extra wait.
    const bool was_running = !child_ended_;
    KillChild();
    PumpUntil(Clock::now() + kDrainAfterKill, [] { return false; });
    end_.timed_out = was_running || !AllEnded();
  }
  result = end_;
  result.standard_error = standard_error_;
  result.output_bytes = output_;
  result_ = result;
  return result;
}

std::string Session::Dump() const {
  std::string out = screen_ ? screen_->Dump() : std::string("(no screen)\n");
  out += "program: ";
  if (pid_ <= 0) {
    out += "not started";
  } else if (!child_ended_) {
    // The state letter follows the command name in parentheses: S waits, T is stopped.
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may itself contain spaces and parentheses, so the last ')' is the one that
    // closes it. In "42 (a) b) S 1" the state is two characters after it: S.
    const std::size_t name_end = line.rfind(')');
    out += "running, state ";
    out += name_end != std::string::npos && name_end + 2 < line.size()
               ? line.substr(name_end + 2, 1)
               : std::string("?");
    out += "; system call: ";
    for (const std::string& field : ProcFields(pid_, "syscall")) out += field + " ";
    const std::optional<unsigned long long> bytes_read = BytesRead();
    out += "; bytes read: " + (bytes_read ? std::to_string(*bytes_read) : std::string("?")) +
           ", typed: " + std::to_string(typed_total_);
    if (read_base_) out += " after " + std::to_string(*read_base_);
  } else {
    out += DescribeEnd(end_);
  }
  out += "\nstandard error: \"" + Printable(standard_error_) + "\"\n";
  return out;
}

Result RunToEnd(const RunOptions& options, Session& session) {
  // Start has already reported the failure. The empty Result says neither exited nor signaled, so
  // checks on it fail as well.
  if (!session.Start(options)) return Result{};
  return session.Finish();
}

std::string DescribeEnd(const Result& result) {
  std::string out;
  if (result.exited) {
    out = "exited with status " + std::to_string(result.exit_status);
  } else if (result.signaled) {
    const char* name = strsignal(result.signal);
    out = "killed by signal " + std::to_string(result.signal) + " (" +
          (name != nullptr ? name : "?") + ")";
  } else {
    out = "did not end";
  }
  if (result.timed_out) out += ", after the harness gave up waiting";
  return out;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and be taken for
    // control characters. As it is they pass unchanged, so UTF-8 text stays readable: BEL becomes
    // \x07, "é" stays "é".
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case 0x1B:
        out += "\\e";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// RecordEnd takes an empty result as modes restored, so whatever is added here also becomes a
// condition of a clean end.
std::string ModesDifference(const termios& before, const termios& after) {
  std::string out;
  auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a == b) return;
    char line[96];
    // Octal, as termios flags are usually written: 012 against 02 gives "012 -> 02 (bits 010
    // differ)".
    std::snprintf(line, sizeof line, "%s %#o -> %#o (bits %#o differ); ", name, a, b, a ^ b);
    out += line;
  };
  flags("c_iflag", before.c_iflag, after.c_iflag);
  flags("c_oflag", before.c_oflag, after.c_oflag);
  flags("c_cflag", before.c_cflag, after.c_cflag);
  flags("c_lflag", before.c_lflag, after.c_lflag);
  static constexpr struct {
    const char* name;
    int index;
  } kControls[] = {
      {"VINTR", VINTR},       {"VQUIT", VQUIT},     {"VERASE", VERASE}, {"VKILL", VKILL},
      {"VEOF", VEOF},         {"VTIME", VTIME},     {"VMIN", VMIN},     {"VSTART", VSTART},
      {"VSTOP", VSTOP},       {"VSUSP", VSUSP},     {"VEOL", VEOL},     {"VREPRINT", VREPRINT},
      {"VDISCARD", VDISCARD}, {"VWERASE", VWERASE}, {"VLNEXT", VLNEXT}, {"VEOL2", VEOL2},
  };
  // c_cc is compared by named slot, so a difference is reported under its name, and slots outside
  // the table are left out.
  for (const auto& control : kControls) {
    if (before.c_cc[control.index] != after.c_cc[control.index]) {
      out += std::string(control.name) + " " + std::to_string(before.c_cc[control.index]) + " -> " +
             std::to_string(after.c_cc[control.index]) + "; ";
    }
  }
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after)) {
    out += "speed differs; ";
  }
  return out;
}

}  // namespace mirvak::e2e
