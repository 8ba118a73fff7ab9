// The program's start and its early ends: no configuration, configuration
// only, a processor fault while it waits for keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/file_watch.h"
#include "support/program_run.h"
#include "support/pty_harness.h"

namespace mirvak::e2e {
namespace {

void ExpectNoAlternateScreen(const Result& result) {
  for (const char* switch_sequence : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
    EXPECT_EQ(result.output_bytes.find(switch_sequence), std::string::npos)
        << "switched to the alternate screen with \"" << Printable(switch_sequence)
        << "\"; output: \"" << Printable(result.output_bytes) << "\"";
  }
}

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

// --- The place a failure report names ---

// What `addr2line -i -f -C` says of a place: the function and the source
// line, innermost first, then each function it was inlined into.
struct Frame {
  std::string function;
  std::string file;  // as the debug information names it: an absolute path
  int line = 0;
};

std::vector<Frame> ResolvePlace(const std::string& place) {
  const std::string command =
      "addr2line -i -f -C -e '" + std::string(MIRVAK_BINARY) + "' 0x" + place + " 2>&1";
  std::vector<Frame> frames;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return frames;
  std::vector<std::string> lines;
  char buffer[1024];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  pclose(pipe);
  const std::regex source("(.*):([0-9]+)( \\(discriminator [0-9]+\\))?");
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    std::smatch match;
    Frame frame{lines[i], lines[i + 1], 0};
    if (std::regex_match(lines[i + 1], match, source)) {
      frame.file = match[1].str();
      frame.line = std::stoi(match[2].str());
    }
    frames.push_back(frame);
  }
  return frames;
}

// "DeliverToNode" of "mirvak::(anonymous namespace)::DeliverToNode(...)", of
// "DeliverToNode" (as an inlined function may be named) and of
// "mirvak::DeliverToNode(...)".
std::string BareName(std::string function) {
  const std::string anonymous = "(anonymous namespace)::";
  for (std::size_t at; (at = function.find(anonymous)) != std::string::npos;) {
    function.erase(at, anonymous.size());
  }
  function = function.substr(0, function.find('('));
  const std::size_t scope = function.rfind("::");
  return scope == std::string::npos ? function : function.substr(scope + 2);
}

std::string Describe(const std::vector<Frame>& frames) {
  std::string out;
  for (const Frame& frame : frames) {
    out += "  " + frame.function + " at " + frame.file + ":" + std::to_string(frame.line) + "\n";
  }
  return out;
}

// The number of the line of `file` that holds the first "CheckFailure();"
// after the first line holding `after`: the check of that call, read from
// the source itself. 0 when there is none.
int CheckLineAfter(const std::string& file, const std::string& after) {
  std::ifstream source(file);
  std::string line;
  bool seen = false;
  for (int number = 1; std::getline(source, line); ++number) {
    if (!seen) {
      seen = line.find(after) != std::string::npos;
    } else if (line.find("CheckFailure();") != std::string::npos) {
      return number;
    }
  }
  return 0;
}

struct PlaceCase {
  const char* name;
  // Lays the tree out in the folder; the run then gets "hello" as its
  // piped keys.
  std::function<bool(const TempDirectory&)> lay_out;
  // Runs the program with standard input a pipe holding "hello\n"; what
  // stands before its path on the command line (a shell and its script),
  // or nothing.
  std::vector<std::string> wrapper;
  int failure;
  const char* explained;  // after "mirvak: ", @ standing for the folder
  // The check the place must be: its file under src/, the function it
  // stands in (its bare name), and the call it follows there.
  const char* file;
  const char* function;
  const char* after;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
  *out << c.name;
}

// The size a file written under `ulimit -f 1` in /bin/sh reaches: the
// shell's block, whose size differs from shell to shell.
off_t FileSizeLimitOfOneBlock(const TempDirectory& directory) {
  const std::string probe = directory.PathOf("probe");
  const std::string command =
      "/bin/sh -c \"trap '' XFSZ; ulimit -f 1; head -c 65536 /dev/zero > '" + probe +
      "'\" 2>/dev/null";
  [[maybe_unused]] const int status = std::system(command.c_str());
  struct stat status_of_probe {};
  if (stat(probe.c_str(), &status_of_probe) != 0) return 0;
  std::remove(probe.c_str());
  return status_of_probe.st_size;
}

// The size limit lets a write store only the bytes below it; SIGXFSZ is
// ignored, so the write returns what it stored.
const std::vector<std::string> kOneBlockOfFile = {"/bin/sh", "-c",
                                                  "trap '' XFSZ; ulimit -f 1; exec \"$0\""};

const PlaceCase kPlaces[] = {
    {"MirvakCfgMissing",
     [](const TempDirectory&) { return true; },
     {},
     2,
     "@/mirvak.cfg: No such file or directory",
     "src/broadcast/tool_config.cpp",
     "LoadToolConfig",
     "OpenRecordFile("},
    // 200 bytes: the count's very first read finds part of a record.
    {"RosterOf200Bytes",
     [](const TempDirectory& d) {
       return MakeBbsTree(d) && d.WriteFile("data/MULTNODE.DAT", std::string(200, '\x01'));
     },
     {},
     100,
     "reading data/MULTNODE.DAT (@/data/MULTNODE.DAT): a partial record at its end",
     "src/broadcast/bbs_files.cpp",
     "ReadActiveMarker",
     "ReadRecord(run.NodeRoster"},
    // Past the 255 nodes the count reads no record: the partial one is found
    // by the roster's size, with a check of its own.
    {"RosterOf256RecordsAnd10Bytes",
     [](const TempDirectory& d) {
       return MakeBbsTree(d) &&
              d.WriteFile("data/MULTNODE.DAT",
                          Roster(std::vector<unsigned>(256, 1)) + std::string(10, '\x01'));
     },
     {},
     100,
     "reading data/MULTNODE.DAT (@/data/MULTNODE.DAT): a partial record at its end",
     "src/broadcast/bbs_files.cpp",
     "CountActiveNodes",
     "FileSize("},
    // Node 1's file ends 10 bytes below the size limit: the write stores
    // only those 10 of the record's bytes, and they are taken back.
    {"WriteStoringPartOfTheRecord",
     [](const TempDirectory& d) {
       const off_t limit = FileSizeLimitOfOneBlock(d);
       if (limit < 100) {
         ADD_FAILURE() << "ulimit -f 1 gives no usable size limit: " << limit;
         return false;
       }
       // Records of no characters, each its length byte alone.
       return MakeBbsTree(d, {.markers = {1}}) &&
              d.WriteFile("data/MESSAGE.1",
                          std::string(static_cast<std::size_t>(limit - 10), '\0'));
     },
     kOneBlockOfFile, 101,
     "writing to data/MESSAGE.1 (@/data/MESSAGE.1): the write stored only 10 of the record's 56 "
     "bytes, taken back",
     "src/broadcast/delivery.cpp", "DeliverToNode", "AppendBytes("},
};

class ReportedPlace : public ::testing::TestWithParam<PlaceCase> {
 protected:
  void SetUp() override {
    if (std::system("command -v addr2line >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "addr2line is not installed";
    }
  }
  TempDirectory directory_;
};

// The check is inlined where it stands: addr2line -i names failure.h's
// CheckFailure, then the function the check stands in and the line of that
// very check, whatever the optimiser made of the function.
TEST_P(ReportedPlace, IsTheLineOfTheCheckThatFoundTheFailure) {
  const PlaceCase& c = GetParam();
  ASSERT_TRUE(c.lay_out(directory_));
  const std::string before = directory_.ReadFile("data/MESSAGE.1");
  RunOptions options = OptionsIn(directory_);
  options.piped_input = "hello\n";
  if (!c.wrapper.empty()) {
    options.program = c.wrapper.front();
    options.arguments.assign(c.wrapper.begin() + 1, c.wrapper.end());
    options.arguments.push_back(MIRVAK_BINARY);
  }
  Session session;
  const Result result = RunToEnd(options, session);
  const std::string explained = std::regex_replace(c.explained, std::regex("@"), directory_.path());
  ASSERT_TRUE(ReportIsFollowedBy(result.standard_error, c.failure, explained))
      << "standard error: \"" << Printable(result.standard_error) << "\"";
  EXPECT_TRUE(result.exited && result.exit_status == (c.failure & 0xFF)) << DescribeEnd(result);
  EXPECT_EQ(directory_.ReadFile("data/MESSAGE.1"), before) << "the message file changed";

  std::smatch match;
  ASSERT_TRUE(std::regex_search(result.standard_error, match,
                                std::regex("^Runtime error -?[0-9]+ at ([0-9A-F]{8}) ")));
  const std::vector<Frame> frames = ResolvePlace(match[1].str());
  ASSERT_GE(frames.size(), 2u) << Describe(frames);
  EXPECT_EQ(BareName(frames[0].function), "CheckFailure") << Describe(frames);
  EXPECT_TRUE(frames[0].file.ends_with("/src/runtime/failure.h")) << Describe(frames);
  const Frame& check = frames[1];
  EXPECT_EQ(BareName(check.function), c.function) << Describe(frames);
  ASSERT_TRUE(check.file.ends_with(std::string("/") + c.file)) << Describe(frames);
  const int check_line = CheckLineAfter(check.file, c.after);
  ASSERT_NE(check_line, 0) << "no check after " << c.after << " in " << check.file;
  EXPECT_EQ(check.line, check_line) << Describe(frames);
}

INSTANTIATE_TEST_SUITE_P(Failures, ReportedPlace, ::testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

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
