// Runs a program (the mirvak binary unless told otherwise) under a
// pseudo-terminal, feeds everything it writes into a TerminalScreen, and lets
// a test type keys, send signals and collect the outcome.
//
// Every wait is bounded: on a timeout the wait returns false, and a session
// that still has its program when it goes away (or when Finish gives up)
// kills it with SIGKILL, so a test never hangs.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/terminal_screen.h"

namespace mirvak::e2e {

using testing::CellView;
using testing::CursorPosition;
using testing::TerminalScreen;

inline constexpr std::chrono::milliseconds kDefaultWait{10'000};

struct RunOptions {
  std::string program;                 // empty: the mirvak binary under test
  std::vector<std::string> arguments;  // after argv[0]
  std::string working_directory;       // the program's cwd; empty: the harness's own
  int columns = 80;
  int rows = 25;
  // Set (value) or unset (nullopt) on top of a clean base: PATH, HOME (the
  // working directory), TERM=xterm-256color, LANG=C.UTF-8, and the
  // sanitizer option variables if the harness has them.
  std::map<std::string, std::optional<std::string>> environment;
  // Bytes fed to the terminal (not the program) before the start, so that a
  // test can see what the program clears.
  std::string prefill;
  // Set: standard input is a pipe holding these bytes (at most 64 KiB), closed
  // after them, and not the terminal; typing then reaches nobody.
  std::optional<std::string> piped_input;
  // Not empty: standard output goes to this file (created or emptied), and
  // not the terminal. The terminal stays the controlling one either way.
  std::string output_file;
  // Standard error is the terminal too, as at a sysop's keyboard; otherwise
  // a pipe the harness collects as Result::standard_error.
  bool error_to_terminal = false;
};

struct Result {
  bool exited = false;  // ended through exit(); exit_status valid
  int exit_status = -1;
  bool signaled = false;  // killed by a signal; signal valid
  int signal = 0;
  bool timed_out = false;  // did not end in time: the harness killed it
  std::string standard_error;
  // The terminal's modes after the end equal those before the start.
  bool modes_restored = false;
  std::string modes_difference;  // which modes differ, for messages
  std::string output_bytes;      // everything the program wrote to the terminal
};

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the program; false (and a test failure) when it cannot be started.
  bool Start(const RunOptions& options);

  // Reads the program's output until `condition` holds for the screen.
  // False when the time runs out or the program's output has ended first.
  [[nodiscard]] bool WaitUntil(const std::function<bool(const TerminalScreen&)>& condition,
                               std::chrono::milliseconds limit = kDefaultWait);
  // `text` (UTF-8, one code point per cell) shown from (row, column) on.
  [[nodiscard]] bool WaitForText(int row, int column, std::string_view text,
                                 std::chrono::milliseconds limit = kDefaultWait);
  [[nodiscard]] bool WaitForBlankScreen(std::chrono::milliseconds limit = kDefaultWait);

  // Bytes as the keyboard sends them. False when they could not all be
  // handed to the terminal (the program has ended, or the time ran out).
  bool Type(std::string_view bytes);
  bool Signal(int signal_number);
  // Gives the terminal a new size; the kernel sends SIGWINCH to the program.
  bool Resize(int columns, int rows);

  // Waits until the program has read every byte typed so far and sits
  // blocked in a wait for input with no time limit, then collects its
  // output: after that, whatever the typed keys do has been done. Told from
  // /proc (the bytes the program has read, the system call it is in), so the
  // first call must come while the program waits for keys and before anything
  // is typed: it takes the program's reads so far as the base.
  [[nodiscard]] bool WaitUntilIdle(std::chrono::milliseconds limit = kDefaultWait);

  // Waits for the program to end and for all its output; kills it when the
  // time runs out (a test failure). Later calls return the same result.
  Result Finish(std::chrono::milliseconds limit = kDefaultWait);

  const TerminalScreen& screen() const { return *screen_; }
  const std::string& output_bytes() const { return output_; }
  const std::string& standard_error() const { return standard_error_; }
  pid_t pid() const { return pid_; }
  bool program_ended() const { return child_ended_; }

  // The screen, the program's state and its standard error so far.
  std::string Dump() const;

 private:
  using Clock = std::chrono::steady_clock;

  bool AllEnded() const;
  void PumpUntil(Clock::time_point deadline, const std::function<bool()>& done);
  void PumpOnce(int timeout_ms);
  void ReadTerminal();
  void WriteTerminal();
  void ReadStandardError();
  void CheckChild(bool block);
  void RecordEnd(int wait_status);
  void KillChild();
  bool BlockedWaitingForInput() const;
  std::optional<unsigned long long> BytesRead() const;

  std::unique_ptr<TerminalScreen> screen_;
  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  int stderr_fd_ = -1;
  int pidfd_ = -1;
  termios modes_before_{};
  bool child_ended_ = false;
  bool terminal_ended_ = false;
  std::string pending_input_;
  unsigned long long typed_total_ = 0;  // bytes handed to the program's input
  std::optional<unsigned long long> read_base_;
  std::string output_;
  std::string standard_error_;
  std::optional<Result> result_;
  Result end_;
};

// Runs the whole way through with no typing: Start, then Finish.
Result RunToEnd(const RunOptions& options, Session& session);

// "exited with status 2", "killed by signal 2 (Interrupt)", ...
std::string DescribeEnd(const Result& result);
// Bytes with control characters escaped (\r \n \e \xNN), for messages.
std::string Printable(std::string_view bytes);
// Empty when equal; otherwise the differing fields.
std::string ModesDifference(const termios& before, const termios& after);

}  // namespace mirvak::e2e
