#include "broadcast/tool_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broadcast/broadcast_run.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "support/temp_directory.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

// One file's bytes and the two values a load must give. The members are std::string, so a file or
// value may hold NULs if it is built with an explicit length.
struct ConfigCase {
  const char* what;
  std::string file;
  std::string name;
  std::string prefix;
};

// Also used with '\0', where the count constructor gives real NUL bytes that a plain literal would
// lose.
std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// The splitter alone, on texts as read: every line it gives, written out.
TEST(SplitTextLines, SplitsByTheLineRules) {
  // Exactly the longest line that is kept whole. Adding one "x" makes 256 characters, of which the
  // expected line is again these 255.
  const std::string a255 = Repeat('a', 255);
  const struct {
    const char* what;
    // Texts with a NUL inside need the s suffix, since a plain literal would stop at the first
    // one. Literals are broken after \x1A where a hex digit follows, because the escape would
    // otherwise swallow it: "\x1A" "c" is two bytes, "\x1Ac" one value too large for a char.
    std::string text;
    Lines lines;
  } cases[] = {
      {"empty", "", {}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF is one line end", "a\r\nb\r\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"LF LF is an empty line", "a\n\nb", {"a", "", "b"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"CR LF LF", "a\r\n\nb", {"a", "", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"a lone CR at the end", "a\nb\r", {"a", "b"}},
      {"a lone CR as the whole text", "\r", {""}},
      {"a last line without line end", "a", {"a"}},
      {"line ends only", "\n\r\n\r", {"", "", ""}},
      {"byte 26 in mid-line",
       "a\nb\x1A"
       "c\nd\n",
       {"a", "b"}},
      {"byte 26 at a line's start",
       "a\n\x1A"
       "b\n",
       {"a"}},
      {"byte 26 first",
       "\x1A"
       "a\n",
       {}},
      {"255 characters", a255 + "\nb", {a255, "b"}},
      {"256 characters", a255 + "x\r\nb", {a255, "b"}},
      {"600 characters", Repeat('c', 600) + "\rb", {Repeat('c', 255), "b"}},
      {"byte 26 in the part cut off", Repeat('d', 300) + "\x1A\nb", {Repeat('d', 255)}},
      {"NUL is ordinary in lines 1 and 2", "a\0b\r\n\0c\r\nd\n"s, {"a\0b"s, "\0c"s, "d"}},
      {"a NUL after line 2 ends the text", "a\nb\nc\nd\0e\nf\n"s, {"a", "b", "c", "d"}},
      {"a NUL at line 3's start", "a\nb\r\n\0c\n"s, {"a", "b"}},
      {"a NUL in line 2's part cut off",
       "a\n" + Repeat('b', 300) + "\0b\nc\n"s,
       {"a", Repeat('b', 255), "c"}},
  };
  for (const auto& c : cases) {
    // The views own no characters, so the text they may point into has to outlive them; c.text
    // does, as c refers to the array element.
    const std::vector<std::string_view> views = SplitTextLines(c.text);
    // string_view does not turn into std::string implicitly, but the range constructor builds each
    // string explicitly, which also lets gtest compare and print whole lists.
    EXPECT_EQ(Lines(views.begin(), views.end()), c.lines) << c.what;
  }
}

TEST(LoadToolConfig, TakesTwoLinesByTheLineRules) {
  const ConfigCase cases[] = {
      {"CR LF", "ABC\r\nXYZ\r\n", "ABC", "XYZ"},
      {"CR alone", "ABC\rXYZ\r", "ABC", "XYZ"},
      {"LF alone", "ABC\nXYZ\n", "ABC", "XYZ"},
      {"LF CR is two line ends", "ABC\n\rXYZ", "ABC", ""},
      {"endings mixed", "ABC\nXYZ\r\nMORE\r", "ABC", "XYZ"},
      {"LF only, longer than 255", Repeat('\n', 300), "", ""},
      {"256-character line, LF alone", Repeat('e', 256) + "\nXYZ\n", Repeat('e', 255), "XYZ"},
      {"one line without line end", "Sysop", "Sysop", ""},
      {"empty file", "", "", ""},
      {"300-character first line", Repeat('a', 300) + "\r\nXYZ\r\n", Repeat('a', 255), "XYZ"},
      {"255-character first line", Repeat('b', 255) + "\r\nXYZ\r\n", Repeat('b', 255), "XYZ"},
      {"256-character line, CR alone", Repeat('c', 256) + "\rXYZ", Repeat('c', 255), "XYZ"},
      {"end-of-text ends the readable text",
       "ABC\x1A"
       "DEF\r\nXYZ",
       "ABC", ""},
      {"end-of-text at the start of line 2", "ABC\r\n\x1AXYZ", "ABC", ""},
      {"end-of-text right after a long line", Repeat('d', 260) + "\x1A\r\nXYZ", Repeat('d', 255),
       ""},
      {"empty first line, LF ends line 2", "\r\n\nXYZ\r\n", "", ""},
      {"third line ignored", "A\r\nB\r\nC\r\n", "A", "B"},
      {"blanks stay", "  Sysop  \r\n [S] ", "  Sysop  ", " [S] "},
      {"CR LF LF", "A\r\n\nB", "A", ""},
      {"NUL is an ordinary character", std::string("A\0B\r\nC", 6), std::string("A\0B", 3), "C"},
      {"pipe codes stay plain", "|15Sysop\r\n|04[S]", "|15Sysop", "|04[S]"},
  };
  for (const ConfigCase& c : cases) {
    // A new directory for each case, so that no file of the case before can be found.
    TempDirectory dir{CurrentDirectory::kEnter};
    BroadcastRun run;
    dir.WriteFile(kToolConfigFileName, c.file);
    // Both fields start with text that no case expects. An empty file must give two empty strings,
    // and without this a load that left the fields alone would pass too.
    run.SenderName = ShortString("stale");
    run.SenderPrefix = ShortString("stale");
    LoadToolConfig(run);
    EXPECT_EQ(run.SenderName.view(), c.name) << c.what;
    EXPECT_EQ(run.SenderPrefix.view(), c.prefix) << c.what;
    EXPECT_FALSE(IsFailurePending()) << c.what;
  }
}

// Leaving out 10, 13 and 26 makes 253 bytes, below the 255 a line keeps, so nothing is cut off and
// the name must come back whole.
TEST(LoadToolConfig, PassesEveryByteButTheLineEndsAndEndOfText) {
  std::string name;
  for (int c = 0; c < 256; ++c) {
    if (c != 10 && c != 13 && c != 26) name.push_back(static_cast<char>(c));
  }
  const std::string prefix = name.substr(0, 100);
  TempDirectory dir{CurrentDirectory::kEnter};
  BroadcastRun run;
  dir.WriteFile(kToolConfigFileName, name + "\r\n" + prefix + "\r\n");
  LoadToolConfig(run);
  EXPECT_EQ(run.SenderName.view(), name);
  EXPECT_EQ(run.SenderPrefix.view(), prefix);
}

// A file, the drive table it must give, and the two sender values, which have defaults because
// nearly all the files begin with the lines S and P.
struct MappingCase {
  const char* what;
  std::string file;
  std::vector<std::pair<char, std::string>> drives;  // every drive mapped
  std::string name = "S";
  std::string prefix = "P";
};

TEST(LoadToolConfig, MapsDrivesByTheLinesAfterTheSecond) {
  // The long-line case counts the whole line, not the folder: "G: /" takes 4 of the 255
  // characters, which leaves 251 of the 300 letters. Among the ignored lines, "G:/g" lacks the
  // blank after the colon, "G: g" the leading slash, and " G: /g" starts with a blank.
  const MappingCase cases[] = {
      {"CR LF", "S\r\nP\r\nG: /srv/dosemu/drive_g\r\n", {{'G', "/srv/dosemu/drive_g"}}},
      {"LF, a tab and a lower-case letter",
       "S\nP\nc:\t/home/bbs/dos\nD: /d",
       {{'C', "/home/bbs/dos"}, {'D', "/d"}}},
      {"CR alone", "S\rP\rE: /e\rF: /f\r", {{'E', "/e"}, {'F', "/f"}}},
      {"lines 1 and 2 are never mappings", "G: /g\r\nH: /h\r\n", {}, "G: /g", "H: /h"},
      {"other lines ignored, wherever they stand",
       "S\nP\nG:/g\nG: g\nGG: /g\n1: /g\n: /g\nG:\nG: \n G: /g\n\nH: /h\n",
       {{'H', "/h"}}},
      {"the first line for a letter wins",
       "S\nP\nG: /first\ng: /second\nG: /third\n",
       {{'G', "/first"}}},
      {"the folder as written, but for blanks at the end",
       "S\nP\nG: \t /srv/g/ x \t\r\nH: /h \n",
       {{'G', "/srv/g/ x"}, {'H', "/h"}}},
      {"nothing after end-of-text", "S\nP\nG: /g\n\x1AH: /h\n", {{'G', "/g"}}},
      {"nothing from a NUL on", std::string("S\nP\nG: /g\nH:\0 /x\nI: /i\n", 23), {{'G', "/g"}}},
      {"a NUL in lines 1 and 2 ends nothing",
       std::string("S\0\nP\0\nG: /g\n", 12),
       {{'G', "/g"}},
       std::string("S\0", 2),
       std::string("P\0", 2)},
      {"a long line keeps its first 255 characters",
       "S\nP\nG: /" + Repeat('a', 300) + "\nH: /h",
       {{'G', "/" + Repeat('a', 251)}, {'H', "/h"}}},
      {"two lines only", "S\r\nP\r\n", {}},
  };
  for (const MappingCase& c : cases) {
    TempDirectory dir{CurrentDirectory::kEnter};
    BroadcastRun run;
    dir.WriteFile(kToolConfigFileName, c.file);
    // Each drive starts out mapped, so a letter the file does not name matches the expected table
    // only if the load clears it.
    run.host_tree.mappings.fill(std::string("/stale"));
    LoadToolConfig(run);
    DriveFolders expected;
    // The table is indexed from A: 'C' - 'A' is 2. The cases give capital letters even where the
    // file has a small one.
    for (const auto& [letter, folder] : c.drives) expected[letter - 'A'] = folder;
    // Comparing whole tables also catches a drive that was mapped but should not have been.
    EXPECT_EQ(run.host_tree.mappings, expected) << c.what;
    EXPECT_EQ(run.SenderName.view(), c.name) << c.what;
    EXPECT_EQ(run.SenderPrefix.view(), c.prefix) << c.what;
    EXPECT_FALSE(IsFailurePending()) << c.what;
  }
}

// Only the first 64 KiB are read, in one read, however small or large the
// file: a sparse file of 64 GiB is 64 KiB of NULs, line 1 keeps 255 of them and
// nothing else is a line. A line end just inside the bound still ends its
// line, and the line after it stops at the bound.
TEST(LoadToolConfig, ReadsOnlyTheFirst64KibInOneRead) {
  const std::size_t bound = kToolConfigBound;
  const struct {
    const char* what;
    std::string file;
    off_t sparse_size;  // when not 0, the file is this long, all NULs
    std::string name;
    std::string prefix;
    std::vector<std::pair<int, std::string>> unmapped;
  } cases[] = {
      {"small", "S\r\nP\r\nG: /g\r\nx\r\n", 0, "S", "P", {{4, "x"}}},
      {"sparse, 64 GiB", "", off_t{64} << 30, Repeat('\0', 255), "", {}},
      {"no line end in the bound",
       Repeat('a', bound) + "\r\nSECOND\r\n",
       0,
       Repeat('a', 255),
       "",
       {}},
      {"no line end in twice the bound",
       Repeat('b', 2 * bound) + "\nSECOND\n",
       0,
       Repeat('b', 255),
       "",
       {}},
      {"a line end as the bound's last byte",
       Repeat('c', bound - 1) + "\nSECOND\n",
       0,
       Repeat('c', 255),
       "",
       {}},
      {"CR at the bound's end, LF past it",
       Repeat('d', bound - 1) + "\r\nSECOND\n",
       0,
       Repeat('d', 255),
       "",
       {}},
      {"a line that the bound cuts",
       "first\n" + Repeat('e', bound - 9) + "\nSECOND\n",
       0,
       "first",
       Repeat('e', 255),
       {{3, "SE"}}},
  };
  for (const auto& c : cases) {
    TempDirectory dir{CurrentDirectory::kEnter};
    dir.WriteFile(kToolConfigFileName, c.file);
    // truncate lengthens the empty file, and the added part reads as NULs without being written
    // out, so the 64 GiB need not be filled.
    if (c.sparse_size != 0) {
      ASSERT_EQ(truncate(dir.PathOf(kToolConfigFileName).c_str(), c.sparse_size), 0);
    }
    BroadcastRun run;
    // The replacement below is a lambda without captures, so its counter must be static. A static
    // is initialised once for all cases, hence the separate reset.
    static int reads;
    reads = 0;
    // Installed after the file is written and sized, so that the count covers just the load.
    ScopedSystemCalls calls;
    calls->pread = [](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
      ++reads;
      return RealSystemCalls().pread(fd, buffer, count, offset);
    };
    LoadToolConfig(run);
    EXPECT_EQ(run.SenderName.view(), c.name) << c.what;
    EXPECT_EQ(run.SenderPrefix.view(), c.prefix) << c.what;
    EXPECT_EQ(run.unmapped_lines, c.unmapped) << c.what;
    // Holds for the small file too: a loader that read on until it got 0 bytes would need a second
    // call there.
    EXPECT_EQ(reads, 1) << c.what;
    EXPECT_FALSE(IsFailurePending()) << c.what;
  }
}

// The text is read whole before line 1 is taken: a read that fails after
// one that brought lines 1 and 2 ends the run all the same, with nothing of
// the file taken.
TEST(LoadToolConfigDeathTest, AFailedReadAnywhereInTheTextEndsTheRun) {
  TempDirectory dir{CurrentDirectory::kEnter};
  BroadcastRun run;
  dir.WriteFile(kToolConfigFileName, "S\r\nP\r\nG: /g\r\n");
  static int reads;
  reads = 0;
  // In place before EXPECT_EXIT, so that the child process which runs the load has the replacement
  // as well.
  ScopedSystemCalls calls;
  calls->pread = [](int fd, void* buffer, std::size_t count, off_t offset) -> ssize_t {
    if (++reads == 1) {
      return RealSystemCalls().pread(fd, buffer, std::min<std::size_t>(count, 6), offset);
    }
    errno = EIO;
    return -1;
  };
  // The exit code repeats the number in the report. The address and the temporary path vary, so
  // the pattern fixes only their form; the first line ends in CR LF, the second in LF alone.
  EXPECT_EXIT(LoadToolConfig(run), ::testing::ExitedWithCode(31),
              "^Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: reading /.*/mirvak\\.cfg: Input/output error\n$");
}

TEST(LoadToolConfigDeathTest, MissingFileEndsTheRunWithFailure2) {
  TempDirectory dir{CurrentDirectory::kEnter};
  BroadcastRun run;
  EXPECT_EXIT(LoadToolConfig(run), ::testing::ExitedWithCode(2),
              "^Runtime error 2 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: /.*/mirvak\\.cfg: No such file or directory\n$");
}

// The report has wording of its own here, not the system's text for the error as in the tests
// around it.
TEST(LoadToolConfigDeathTest, UnreadableFileEndsTheRunWithFailure5) {
  TempDirectory dir{CurrentDirectory::kEnter};
  BroadcastRun run;
  dir.MakeDirectory(kToolConfigFileName);  // opens, but every read fails
  EXPECT_EXIT(LoadToolConfig(run), ::testing::ExitedWithCode(5),
              "^Runtime error 5 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: /.*/mirvak\\.cfg: a folder, not a file\n$");
}

// The main folder is the first step of the way: one that cannot be looked
// at fails mirvak.cfg's open with that failure, and as root one of another
// user's is switched to before anything in it is opened, a switch that
// fails ending the run with its report. Through the table, as any user.
TEST(LoadToolConfigDeathTest, AMainFolderThatCannotBeLookedAtOrSwitchedToEndsTheRun) {
  TempDirectory dir{CurrentDirectory::kEnter};
  dir.WriteFile(kToolConfigFileName, "S\r\nP\r\n");
  {
    // The inner block ends this run and its replaced calls before the second half sets up its own.
    BroadcastRun run;
    ScopedSystemCalls calls;
    calls->fstat = [](int fd, struct stat* status) {
      const int result = RealSystemCalls().fstat(fd, status);
      // The real call comes first because its result tells folders from files; only folders are
      // made to fail, so the error can come only from looking at a folder.
      if (result != 0 || !S_ISDIR(status->st_mode)) return result;
      errno = EIO;
      return -1;
    };
    // The message names the file without the word "reading", unlike a failed read, since the open
    // is what fails.
    EXPECT_EXIT(LoadToolConfig(run), ::testing::ExitedWithCode(31),
                "^Runtime error 31 at [0-9A-F]{8} TID=1\\.\r\n"
                "mirvak: /.*/mirvak\\.cfg: Input/output error\n$");
  }
  BroadcastRun run;
  // Makes the loader take the path meant for root, whoever runs the test.
  run.host_tree.identity.root = true;
  ScopedSystemCalls calls;
  calls->fstat = [](int fd, struct stat* status) {
    const int result = RealSystemCalls().fstat(fd, status);
    // A changed owner, reported for folders only, is what calls for the switch; the same 65534
    // must appear as user and group in the message.
    if (result == 0 && S_ISDIR(status->st_mode)) status->st_uid = status->st_gid = 65534;
    return result;
  };
  // The two group calls claim success without touching the test process, which leaves the user
  // switch as the one replaced step that fails.
  calls->setgroups = [](std::size_t, const gid_t*) { return 0; };
  calls->setresgid = [](gid_t, gid_t, gid_t) { return 0; };
  calls->setresuid = [](uid_t, uid_t, uid_t) {
    errno = EPERM;
    return -1;
  };
  EXPECT_EXIT(LoadToolConfig(run), ::testing::ExitedWithCode(5),
              "^Runtime error 5 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: acting as user 65534 \\(group 65534\\), the owner of the main folder: "
              "Operation not permitted\n$");
}

// Written from the DOS side of an emulator, the file is MIRVAK.CFG on the
// host: found in any case, the exact name first, else the first in byte
// order; with the run's one listing of the current directory.
TEST(LoadToolConfig, FindsTheFileInAnyCase) {
  const struct {
    std::vector<std::string> files;  // each holds its own name as line 1
    // The exact name wins in the third case although 'M' (77) sorts before 'm' (109). In the
    // fourth neither name is exact, and the second byte decides: 'I' (73) comes before 'i' (105).
    const char* read;
  } cases[] = {
      {{"MIRVAK.CFG"}, "MIRVAK.CFG"},
      {{"Mirvak.Cfg"}, "Mirvak.Cfg"},
      {{"MIRVAK.CFG", "mirvak.cfg"}, "mirvak.cfg"},
      {{"Mirvak.cfg", "MIRVAK.CFG"}, "MIRVAK.CFG"},
  };
  for (const auto& c : cases) {
    TempDirectory dir{CurrentDirectory::kEnter};
    BroadcastRun run;
    // Cases with two files need a file system that tells case apart; elsewhere the second write
    // would replace the first file.
    for (const std::string& file : c.files) dir.WriteFile(file, file + "\r\nprefix\r\n");
    LoadToolConfig(run);
    // The sender name shows which file was opened, as each file's first line is its own name.
    EXPECT_EQ(run.SenderName.view(), c.read);
  }
}

}  // namespace
}  // namespace mirvak
