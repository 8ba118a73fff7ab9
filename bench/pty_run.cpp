/*
 * Runs a command on a new pseudo-terminal, feeds it prepared keys through a pipe, and collects its
 * terminal output, exit status and running time. The parent fills the pipe and sets the terminal's
 * modes before it forks, then reads until the terminal closes and only then waits for the child.
 */
#include "pty_run.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace mirvak::bench {
namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

[[noreturn]] void RunChild(const std::vector<std::string>& argv, int keys, int terminal,
                           const std::string& cwd, const std::string& error_path) {
  const int error = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Exit status 126 means that the setup failed, 127 that the command could not be executed.
  if (dup2(keys, 0) < 0 || dup2(terminal, 1) < 0 || error < 0 || dup2(error, 2) < 0) _exit(126);
  if (chdir(cwd.c_str()) != 0) _exit(126);
  setenv("TERM", "xterm-256color", 1);
  setenv("LC_ALL", "C.UTF-8", 1);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

}  // namespace

PtyRun RunUnderPty(const std::vector<std::string>& argv, const std::string& keys,
                   const std::string& cwd, const std::string& error_path) {
  PtyRun run;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = kColumns;
  size.ws_row = kRows;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  termios modes{};
  tcgetattr(slave, &modes);
  // Raw mode stops the terminal from turning "\n" into "\r\n", so the bytes collected are those
  // the program wrote.
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);

  // The keys are few: they fit the pipe before the command starts.
  int key_pipe[2];
  if (pipe(key_pipe) != 0) return run;
  if (write(key_pipe[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return run;
  // Closed before the fork, so the child sees the end of its input after the last key.
  close(key_pipe[1]);

  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    RunChild(argv, key_pipe[0], slave, cwd, error_path);
  }
  // While the parent held this end open, the read loop would never see the terminal close.
  close(slave);
  close(key_pipe[0]);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the last holder of the terminal has gone
  }
  int status = 0;
  // A child ended by a signal has no exit code, so exit_status keeps its initial value.
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  run.seconds = Now() - start;
  close(master);
  return run;
}

}  // namespace mirvak::bench
