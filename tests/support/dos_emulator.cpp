#include "support/dos_emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "support/child_exec.h"
#include "tools/file_bytes.h"

namespace mirvak::e2e {

namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

using Clock = std::chrono::steady_clock;

// Headless and quiet: no sound device, MIDI port, joystick or serial port is
// opened (ALSA's sequencer would be, and complain), and the priority stays
// as it is (by default DOSBox renices its whole process group, which as
// root would reach beyond it). None of these shortens a run measurably: the
// emulator's start costs about 0.7 s whatever the settings.
constexpr char kSettings[] =
    "[sdl]\n"
    "output=surface\n"
    "priority=normal,normal\n"
    "[cpu]\n"
    "cycles=max\n"
    "[mixer]\n"
    "nosound=true\n"
    "[speaker]\n"
    "pcspeaker=false\n"
    "tandy=off\n"
    "disney=false\n"
    "[sblaster]\n"
    "sbtype=none\n"
    "oplmode=none\n"
    "[gus]\n"
    "gus=false\n"
    "[midi]\n"
    "mpu401=none\n"
    "mididevice=none\n"
    "[joystick]\n"
    "joysticktype=none\n"
    "[serial]\n"
    "serial1=disabled\n"
    "serial2=disabled\n"
    "serial3=disabled\n"
    "serial4=disabled\n"
    "[ipx]\n"
    "ipx=false\n";

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void ExecDosBox(pid_t parent, int input, int output, const char* directory,
                             const char* program, char* const* argv, char* const* envp) {
  // A group of its own, so that the kill at the limit reaches all of it and
  // its change of priority nothing else; and it must not outlive the test.
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(output, STDERR_FILENO);
  ResetForExec();
  if (chdir(directory) != 0) {
    WriteAllInChild(STDERR_FILENO, "cannot change to the work folder\n");
    _exit(127);
  }
  execve(program, argv, envp);
  WriteAllInChild(STDERR_FILENO, "cannot execute dosbox\n");
  _exit(127);
}

// The configuration: the settings, then the mounts and the commands.
std::optional<std::string> Configuration(const DosBoxRun& run, std::string& problem) {
  std::string text = kSettings;
  text += "[autoexec]\n";
  for (const auto& [letter, folder] : run.drives) {
    // DOSBox takes a quoted folder whole; a quote or a line end in it cannot be said.
    if (folder.find_first_of("\"\r\n") != std::string::npos) {
      problem = "a drive's folder DOSBox cannot mount: " + folder;
      return std::nullopt;
    }
    text += std::string("mount ") + letter + " \"" + folder + "\"\n";
  }
  for (const std::string& command : run.commands) text += command + "\n";
  return text + "exit\n";
}

// Waits for `pid` until `deadline`: its wait status; nothing when it is
// still running then, or when it cannot be waited for (`problem` says why).
std::optional<int> WaitUntil(pid_t pid, Clock::time_point deadline, std::string& problem) {
  int pidfd = -1;
#ifdef SYS_pidfd_open
  pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#endif
  std::optional<int> status;
  for (;;) {
    int wait_status = 0;
    const pid_t ended = waitpid(pid, &wait_status, WNOHANG);
    if (ended == pid) {
      status = wait_status;
      break;
    }
    if (ended < 0 && errno != EINTR) {
      problem = std::string("waitpid: ") + std::strerror(errno);
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    // Without a pidfd the end is only seen by asking now and then.
    using Count = decltype(left.count());
    const int timeout_ms = static_cast<int>(std::min<Count>(left.count(), pidfd >= 0 ? 1000 : 10));
    pollfd fd{pidfd, POLLIN, 0};
    poll(pidfd >= 0 ? &fd : nullptr, pidfd >= 0 ? 1 : 0, timeout_ms);
  }
  if (pidfd >= 0) close(pidfd);
  return status;
}

}  // namespace

std::string FindDosBox() {
  for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/dosbox";
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

DosBoxEnd RunDosBox(const std::string& program, const DosBoxRun& run) {
  DosBoxEnd end;
  const std::optional<std::string> configuration = Configuration(run, end.problem);
  if (!configuration) return end;
  const std::string configuration_path = run.work_folder + "/dosbox.conf";
  const std::string output_path = run.work_folder + "/dosbox.out";
  end.problem = WriteFileBytes(configuration_path, *configuration);
  if (!end.problem.empty()) return end;

  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) {
    end.problem = "open(/dev/null or " + output_path + "): " + std::strerror(errno);
    if (input >= 0) close(input);
    if (output >= 0) close(output);
    return end;
  }

  // Everything the child needs is built before the fork. Its own HOME, and
  // SDL's dummy drivers: no display, no sound server.
  std::vector<std::string> arguments = {program, "-conf", configuration_path, "-noconsole"};
  std::vector<std::string> environment = {"PATH=/usr/local/bin:/usr/bin:/bin",
                                          "HOME=" + run.work_folder, "LANG=C",
                                          "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const Clock::time_point deadline = Clock::now() + run.limit;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    ExecDosBox(parent, input, output, run.work_folder.c_str(), program.c_str(), argv.data(),
               envp.data());
  }
  const int fork_error = errno;
  close(input);
  close(output);
  if (pid < 0) {
    end.problem = std::string("fork: ") + std::strerror(fork_error);
    return end;
  }
  // Also here, so that the group exists whichever side runs first.
  setpgid(pid, pid);

  const std::optional<int> status = WaitUntil(pid, deadline, end.problem);
  if (!end.problem.empty()) return end;
  if (!status) {
    end.killed = true;
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
  } else if (WIFEXITED(*status)) {
    end.exited = true;
    end.exit_status = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    end.problem = std::string("killed by signal ") + std::to_string(WTERMSIG(*status)) + " (" +
                  strsignal(WTERMSIG(*status)) + ")";
  }
  end.output = ReadFileBytes(output_path).value_or("");
  return end;
}

bool EndedCleanly(const DosBoxEnd& end) {
  return end.problem.empty() && end.exited && end.exit_status == 0;
}

std::string Describe(const DosBoxEnd& end, const DosBoxRun& run) {
  std::string text;
  if (end.killed) {
    text = "DOSBox was still running after " + std::to_string(run.limit.count()) +
           " s and was killed with SIGKILL (does a command wait for a key?)";
  } else if (!end.problem.empty()) {
    text = "DOSBox: " + end.problem;
  } else {
    text = "DOSBox exited with status " + std::to_string(end.exit_status);
  }
  text += "\nits commands:\n";
  for (const std::string& command : run.commands) text += "  " + command + "\n";
  // What it buffered is lost when it is killed.
  return text + "its output:\n" + end.output;
}

}  // namespace mirvak::e2e
