// The program's start and its early ends: no configuration, configuration
// only, a processor fault while it waits for keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <string>

#include "e2e/file_watch.h"
#include "e2e/program_run.h"
#include "e2e/pty_harness.h"

namespace mirvak::e2e {
namespace {

void ExpectNoAlternateScreen(const Result& result) {
  for (const char* switch_sequence : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
    EXPECT_EQ(result.output_bytes.find(switch_sequence), std::string::npos)
        << "switched to the alternate screen with \"" << Printable(switch_sequence)
        << "\"; output: \"" << Printable(result.output_bytes) << "\"";
  }
}

const std::regex kFileNotFoundReport("^Runtime error 2 at ([0-9A-F]{8}) TID=1\\.\r\n");

TEST(StartupWithoutConfig, ClearsTheScreenAndEndsWithFileNotFound) {
  TempDirectory directory;
  // A real system data file beside the missing configuration: the program
  // must fail on the configuration before it ever looks at this one.
  ASSERT_TRUE(directory.WriteFile("RENEGADE.DAT", std::string(512, '\x01')));
  FileWatch watch(directory.path());
  Session session;
  const Result result = RunToEnd(OptionsIn(directory), session);

  EXPECT_TRUE(session.screen().AllBlank()) << session.Dump();
  EXPECT_EQ(session.screen().Cursor().column, 1) << session.Dump();
  EXPECT_EQ(session.screen().Cursor().row, 1) << session.Dump();
  EXPECT_TRUE(ReportIsFollowedBy(result.standard_error, 2,
                                 directory.PathOf("mirvak.cfg") + ": No such file or directory"))
      << "standard error: \"" << Printable(result.standard_error) << "\"";
  EXPECT_TRUE(result.exited && result.exit_status == 2) << DescribeEnd(result);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_FALSE(watch.Touched("RENEGADE.DAT"));
  ExpectNoAlternateScreen(result);
}

TEST(StartupWithoutConfig, ReportedPlaceNamesAProgramSourceLine) {
  if (std::system("command -v addr2line >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "addr2line is not installed";
  }
  TempDirectory directory;
  Session session;
  const Result result = RunToEnd(OptionsIn(directory), session);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.standard_error, match, kFileNotFoundReport))
      << "standard error: \"" << Printable(result.standard_error) << "\"";

  const std::string command =
      "addr2line -e '" + std::string(MIRVAK_BINARY) + "' 0x" + match[1].str() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string line;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) line += buffer;
  pclose(pipe);
  EXPECT_TRUE(std::regex_search(line, std::regex("/src/[^:\n]+\\.(cpp|h):[0-9]+")))
      << command << " gave: " << line;
}

// The configuration alone: the run ends by itself on the not-found screen,
// without a failure report, with the terminal as it found it.
TEST(StartupWithConfigOnly, EndsWithoutFailureReport) {
  TempDirectory directory;
  ASSERT_TRUE(directory.WriteFile("mirvak.cfg", "Sysop\r\n[Sysop]\r\n"));
  Session session;
  const Result result = RunToEnd(OptionsIn(directory), session);

  EXPECT_TRUE(result.exited) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error,
            ExplanationLine("RENEGADE.DAT (" + directory.PathOf("RENEGADE.DAT") +
                            "): No such file or directory"))
      << Printable(result.standard_error);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  ExpectNoAlternateScreen(result);
}

// A processor fault while the program waits for keys (signals that end the
// run there are in interruption_test.cpp).
TEST_F(WaitingAtTheField, ProcessorFaultEndsWithInvalidMemoryAccessReport) {
  ASSERT_TRUE(session_.Signal(SIGSEGV));
  const Result result = session_.Finish();

  EXPECT_TRUE(std::regex_match(
      result.standard_error,
      std::regex("Runtime error 216 at [0-9A-F]{8} \\(Exception C0000005\\) TID=1\\.\r\n")))
      << "standard error: \"" << Printable(result.standard_error) << "\"";
  EXPECT_TRUE(result.exited && result.exit_status == 216) << DescribeEnd(result);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
}

}  // namespace
}  // namespace mirvak::e2e
