#include "runtime/failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <regex>
#include <string>

#include "runtime/exit_steps.h"
#include "support/child_process.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

struct ErrnoCase {
  int error;
  // Not reversible, as several errno values share a number: EACCES, EPERM, EROFS and EISDIR all
  // give 5. EINVAL still gives a positive 87, while ENOSPC gives -112.
  int failure;
};

TEST(FailureFromErrno, MapsToTheClassicCodesAndNegatesThoseAbove88) {
  const ErrnoCase cases[] = {
      {ENOENT, 2},      {ENOTDIR, 3},   {EMFILE, 4},    {EACCES, 5},    {EPERM, 5},
      {EROFS, 5},       {EISDIR, 5},    {EBADF, 6},     {ENOMEM, 8},    {EIO, 31},
      {EBUSY, 32},      {ETXTBSY, 32},  {EAGAIN, 33},   {EEXIST, 80},   {EINVAL, 87},
      {EPIPE, -109},    {ENOSPC, -112}, {EDQUOT, -112}, {ESPIPE, -132}, {ENAMETOOLONG, -206},
      {ECONNRESET, 31},  // no nearer code: general failure
  };
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(FailureFromErrno(c.error), c.failure) << "errno " << c.error;
  }
}

TEST(PendingFailure, TakeReadsAndClears) {
  SetFailure(5, "opening A");
  SetFailure(100, "reading B");  // a later failure replaces the one held
  EXPECT_TRUE(IsFailurePending());
  const Failure taken = TakePendingFailure();
  EXPECT_EQ(taken.number, 100);
  EXPECT_EQ(taken.what, "reading B");
  EXPECT_FALSE(IsFailurePending());
  // With nothing pending the number taken is 0, so 0 means no failure.
  EXPECT_EQ(TakeFailure(), 0);
}

// Bytes from the BBS's files reach a line for people as text that shows
// itself: no control byte, no escape sequence, no broken UTF-8.
TEST(Printable, EscapesEveryByteThatWouldNotShowAsItself) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"C:\\RG\\DATA\\MESSAGE.1", "C:\\RG\\DATA\\MESSAGE.1"},
      {"/srv/bbs/M\xC3\xBCll/", "/srv/bbs/M\xC3\xBCll/"},                  // ü
      {"\xE2\x94\x94 \xF0\x9F\x98\x80", "\xE2\x94\x94 \xF0\x9F\x98\x80"},  // two and four bytes
      {"\x1B[2J", "\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x7F\r\n\t", "\\x7f\\x0d\\x0a\\x09"},
      {"\xC2\x9B"
       "2J",
       "\\xc2\\x9b2J"},                                          // U+009B, the one-byte CSI
      {"\xC2\x80 \xC2\x9F ~", "\\xc2\\x80 \\xc2\\x9f ~"},        // the first and last C1 controls
      {"\xC2\xA0\xF4\x8F\xBF\xBF", "\xC2\xA0\xF4\x8F\xBF\xBF"},  // U+00A0 and U+10FFFF show
      {"\xE0\x9F\xBF", "\\xe0\\x9f\\xbf"},                       // an overlong U+07FF
      {"DATEN\x81\\", "DATEN\\x81\\"},                           // code page 437's u umlaut
      {"\xC0\xAF", "\\xc0\\xaf"},                                // an overlong /
      {"\xED\xA0\x80", "\\xed\\xa0\\x80"},                       // a surrogate
      {"\xE2\x94", "\\xe2\\x94"},                                // cut short
      {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},              // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

// The line a failing run ends with goes to standard error only when that is
// no terminal, and only when there is one.
TEST(Explanation, IsWrittenOnlyToAStandardErrorThatIsNoTerminal) {
  // Static, so that the lambdas below can use these two without capturing them.
  static std::string written;
  static bool error_is_terminal;
  const struct {
    const char* what;
    bool terminal;
    const char* line;
  } cases[] = {
      {"RENEGADE.DAT (/srv/rg/RENEGADE.DAT): No such file or directory", false,
       "mirvak: RENEGADE.DAT (/srv/rg/RENEGADE.DAT): No such file or directory\n"},
      {"RENEGADE.DAT (/srv/rg/RENEGADE.DAT): No such file or directory", true, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // The string outlives the turn of the loop; without this the first case's line would count
    // against the next.
    written.clear();
    error_is_terminal = c.terminal;
    ScopedSystemCalls calls;
    // Only descriptor 2 can pass for a terminal, so code that asked about another one would write
    // its line in the second case and fail.
    calls->tcgetattr = [](int fd, struct termios*) {
      if (fd == 2 && error_is_terminal) return 0;
      errno = ENOTTY;
      return -1;
    };
    // Reports the full count as written, so a caller that repeats short writes comes to an end.
    // Bytes for other descriptors are dropped and would show up as a missing line.
    calls->write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
      if (fd == 2) written.append(static_cast<const char*>(bytes), count);
      return static_cast<ssize_t>(count);
    };
    ExplainAtEnd(c.what);
    WriteExplanation();
    EXPECT_EQ(written, c.line) << c.what << (c.terminal ? " at a terminal" : "");
  }
}

// Builds the string from what FormatFailureReport returns, not up to a NUL. A null `exception`
// leaves out the part in parentheses.
std::string Report(int number, std::uint32_t place, const std::uint32_t* exception) {
  char line[kFailureReportMax];
  return std::string(line, FormatFailureReport(line, number, place, exception));
}

TEST(FailureReport, IsOneLineInTheStandardForm) {
  const std::uint32_t access_violation = 0xC0000005;
  EXPECT_EQ(Report(2, 0x1A2B, nullptr), "Runtime error 2 at 00001A2B TID=1.\r\n");
  EXPECT_EQ(Report(-112, 0xFFFFFFFF, nullptr), "Runtime error -112 at FFFFFFFF TID=1.\r\n");
  EXPECT_EQ(Report(216, 0xABCDEF01, &access_violation),
            "Runtime error 216 at ABCDEF01 (Exception C0000005) TID=1.\r\n");
  // Written as a subtraction because 2147483648 does not fit an int. The smallest int has no
  // positive counterpart, so a formatter that simply negated it would overflow.
  EXPECT_EQ(Report(-2147483647 - 1, 0, nullptr),
            "Runtime error -2147483648 at 00000000 TID=1.\r\n");
}

// Negative numbers wrap upwards: -112 + 256 is 144 and -206 + 256 is 50.
TEST(ExitStatus, IsTheNumberModulo256) {
  EXPECT_EQ(ExitStatusFor(0), 0);
  EXPECT_EQ(ExitStatusFor(2), 2);
  EXPECT_EQ(ExitStatusFor(216), 216);
  EXPECT_EQ(ExitStatusFor(-112), 144);
  EXPECT_EQ(ExitStatusFor(-206), 50);
}

// Reaching SUCCEED is the check, as CheckFailure ends the process when a failure is pending. One
// left behind by an earlier test would end the whole test program here.
TEST(CheckFailure, DoesNothingWithoutAPendingFailure) {
  CheckFailure();
  SUCCEED();
}

// The death test captures standard error, which is then no terminal, so the explanation follows
// the report. The place differs between builds and is matched only as eight hex digits.
TEST(CheckFailureDeathTest, ReportsThePendingNumberAndExitsWithIt) {
  EXPECT_EXIT(
      {
        SetFailure(-112, "writing to MESSAGE.1: No space left on device");
        CheckFailure();
      },
      ::testing::ExitedWithCode(144),
      "^Runtime error -112 at [0-9A-F]{8} TID=1\\.\r\n"
      "mirvak: writing to MESSAGE\\.1: No space left on device\n$");
}

// A failure still pending as the run ends is never dropped: the end
// reports it and leaves with its number, whatever status it was asked for;
// with none pending it leaves as asked, with the line it was given.
TEST(EndRunDeathTest, ReportsAFailureStillPendingInsteadOfTheStatusAskedFor) {
  EXPECT_EXIT(
      {
        SetFailure(31, "reading data/MULTNODE.DAT: Input/output error");
        EndRun(0);
      },
      ::testing::ExitedWithCode(31),
      "^Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\n"
      "mirvak: reading data/MULTNODE\\.DAT: Input/output error\n$");
  EXPECT_EXIT(
      {
        ExplainAtEnd("not reached: node 2 (data/MESSAGE.2: Is a directory)");
        SetFailure(-112, "writing to data/MESSAGE.3: No space left on device");
        EndRun(5);
      },
      ::testing::ExitedWithCode(144),
      "^Runtime error -112 at [0-9A-F]{8} TID=1\\.\r\n"
      "mirvak: writing to data/MESSAGE\\.3: No space left on device; not reached: node 2 "
      "\\(data/MESSAGE\\.2: Is a directory\\)\n$");
  EXPECT_EXIT(
      {
        ExplainAtEnd("not reached: node 2 (data/MESSAGE.2: Is a directory)");
        EndRun(5);
      },
      ::testing::ExitedWithCode(5),
      "^mirvak: not reached: node 2 \\(data/MESSAGE\\.2: Is a directory\\)\n$");
}

// Nothing sent is a way out at the keyboard, and a status of its own, with
// its line, for a script.
TEST(NothingSentStatus, IsZeroAtTheKeyboardAndOneWithItsLineForAScript) {
  EXPECT_EQ(NothingSentStatus(true), 0);
  EXPECT_EXIT(EndRun(0), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(NothingSentStatus(false), kNothingSentStatus);
  EXPECT_EQ(kNothingSentStatus, 1);
  EXPECT_EXIT(EndRun(kNothingSentStatus), ::testing::ExitedWithCode(1),
              "^mirvak: nothing sent: the input held no message\n$");
}

// Two checks in one function, one in a loop and one after it, as the
// roster's count has them: each fails in a run of its own.
[[gnu::noinline]] void TwoChecks(int failing_pass) {
  for (int pass = 0; pass < 3; ++pass) {
    if (pass == failing_pass) SetFailure(31, "in the loop");
    CheckFailure();
  }
  if (failing_pass == 3) SetFailure(100, "after the loop");
  CheckFailure();
}

// The place a report names is its own check's in every build: the
// optimiser may not merge the two checks' calls of the reporter into one,
// whose place would name one check for both.
TEST(CheckFailureDeathTest, TwoChecksOfOneFunctionReportTwoPlaces) {
  const std::regex report("^Runtime error (31|100) at ([0-9A-F]{8}) TID=1\\.\r\n");
  std::string places[2];
  for (const int failing_pass : {0, 3}) {
    const testing::ChildRun run = testing::RunInChild([failing_pass] { TwoChecks(failing_pass); });
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.errors, match, report)) << run.errors;
    EXPECT_EQ(run.exit_status, failing_pass == 0 ? 31 : 100) << run.errors;
    places[failing_pass == 0 ? 0 : 1] = match[2].str();
  }
  EXPECT_NE(places[0], places[1]);
}

struct FaultCase {
  int signal_number;
  int signal_code;
  int failure;
  std::uint32_t exception;
};

// The signal's code matters as well as the signal: SIGFPE gives 200 for an integer division by
// zero but 217 for an overflow. Faults that share 217 are told apart by the exception.
TEST(FaultReport, NamesEachFault) {
  const FaultCase cases[] = {
      {SIGSEGV, SEGV_MAPERR, 216, 0xC0000005}, {SIGFPE, FPE_INTDIV, 200, 0xC000009B},
      {SIGFPE, FPE_INTOVF, 217, 0xC000009C},   {SIGFPE, FPE_FLTINV, 217, 0xC0000090},
      {SIGBUS, BUS_ADRERR, 217, 0xC0000006},   {SIGILL, ILL_ILLOPC, 217, 0xC000001C},
  };
  for (const FaultCase& c : cases) {
    const FaultReport report = FaultReportFor(c.signal_number, c.signal_code);
    EXPECT_EQ(report.number, c.failure) << "signal " << c.signal_number;
    EXPECT_EQ(report.exception, c.exception) << "signal " << c.signal_number;
  }
}

// Volatile, so the compiler cannot work out the division beforehand and it really runs.
volatile int zero = 0;
volatile int seven = 7;

// The sanitizers would catch the division before the processor does.
__attribute__((no_sanitize("undefined"))) int Divide(int a, int b) {
  return a / b;
}

// The handlers have to be installed before the division, or SIGFPE would kill the child instead of
// letting it exit with 200. Printing the quotient keeps the division from being dropped as unused.
// This relies on a processor that traps on division by zero, as x86 does.
TEST(FaultDeathTest, DivisionByZeroIsReported200) {
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        std::printf("%d", Divide(seven, zero));
      },
      ::testing::ExitedWithCode(200),
      "^Runtime error 200 at [0-9A-F]{8} \\(Exception C000009B\\) TID=1\\.\r\n$");
}

// What a run prints after its screen (a dry run's account) is its result:
// when it cannot reach standard output the run does not end with 0, and
// standard error says why; notices go to standard error at a terminal too.
ssize_t StandardOutputFull(int fd, const void* buffer, std::size_t count) {
  if (fd != 1) return RealSystemCalls().write(fd, buffer, count);
  errno = ENOSPC;
  return -1;
}

TEST(EndRunDeathTest, AnAccountThatCannotBeWrittenIsNoSuccess) {
  EXPECT_EXIT(
      {
        ScopedSystemCalls calls;
        calls->write = StandardOutputFull;
        PrintAtEnd("dry run: nothing was written\n");
        NoticeAtEnd("not active, so nothing is sent to it: node 2");
        EndRun(0);
      },
      ::testing::ExitedWithCode(144),
      "^mirvak: not active, so nothing is sent to it: node 2\n"
      "mirvak: writing to standard output: No space left on device\n$");
  // A run that already fails keeps its own status and line.
  EXPECT_EXIT(
      {
        ScopedSystemCalls calls;
        calls->write = StandardOutputFull;
        PrintAtEnd("dry run: nothing was written\n");
        ExplainAtEnd("not reached: node 2 (data/MESSAGE.2: Is a directory)");
        EndRun(5);
      },
      ::testing::ExitedWithCode(5),
      "^mirvak: not reached: node 2 \\(data/MESSAGE\\.2: Is a directory\\)\n$");
}

}  // namespace
}  // namespace mirvak
