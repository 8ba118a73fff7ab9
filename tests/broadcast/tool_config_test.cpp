#include "broadcast/tool_config.h"

#include <gtest/gtest.h>

#include <string>

#include "broadcast/program_state.h"
#include "runtime/failure.h"
#include "support/temp_directory.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

struct ConfigCase {
  const char* what;
  std::string file;
  std::string name;
  std::string prefix;
};

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(LoadToolConfig, TakesTwoLinesByTheLineRules) {
  const ConfigCase cases[] = {
      {"CR LF", "ABC\r\nXYZ\r\n", "ABC", "XYZ"},
      {"CR alone", "ABC\rXYZ\r", "ABC", "XYZ"},
      {"LF alone ends nothing", "ABC\nXYZ\n", "ABC\nXYZ\n", ""},
      {"LF only, longer than 255", Repeat('\n', 300), Repeat('\n', 255), ""},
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
      {"empty first line, LF starts line 2", "\r\n\nXYZ\r\n", "", "\nXYZ"},
      {"third line ignored", "A\r\nB\r\nC\r\n", "A", "B"},
      {"blanks stay", "  Sysop  \r\n [S] ", "  Sysop  ", " [S] "},
      {"CR LF LF", "A\r\n\n", "A", "\n"},
      {"NUL is an ordinary character", std::string("A\0B\r\nC", 6), std::string("A\0B", 3), "C"},
      {"pipe codes stay plain", "|15Sysop\r\n|04[S]", "|15Sysop", "|04[S]"},
  };
  for (const ConfigCase& c : cases) {
    TempDirectory dir{CurrentDirectory::kEnter};
    dir.WriteFile(kToolConfigFileName, c.file);
    SenderName = ShortString("stale");
    SenderPrefix = ShortString("stale");
    LoadToolConfig();
    EXPECT_EQ(SenderName.view(), c.name) << c.what;
    EXPECT_EQ(SenderPrefix.view(), c.prefix) << c.what;
    EXPECT_FALSE(IsFailurePending()) << c.what;
  }
}

TEST(LoadToolConfig, PassesEveryByteButCarriageReturnAndEndOfText) {
  std::string name;
  for (int c = 0; c < 256; ++c) {
    if (c != 13 && c != 26) name.push_back(static_cast<char>(c));
  }
  const std::string prefix = name.substr(0, 100);
  TempDirectory dir{CurrentDirectory::kEnter};
  dir.WriteFile(kToolConfigFileName, name + "\r\n" + prefix + "\r\n");
  LoadToolConfig();
  EXPECT_EQ(SenderName.view(), name.substr(0, 255));
  // The line's 255th character is the last one kept; the one after it and the
  // line end are skipped, so line 2 is read whole.
  EXPECT_EQ(SenderPrefix.view(), prefix);
}

TEST(LoadToolConfigDeathTest, MissingFileEndsTheRunWithFailure2) {
  TempDirectory dir{CurrentDirectory::kEnter};
  EXPECT_EXIT(LoadToolConfig(), ::testing::ExitedWithCode(2),
              "^Runtime error 2 at [0-9A-F]{8} TID=1\\.\r\n$");
}

TEST(LoadToolConfigDeathTest, UnreadableFileEndsTheRunWithFailure5) {
  TempDirectory dir{CurrentDirectory::kEnter};
  dir.MakeDirectory(kToolConfigFileName);  // opens, but every read fails
  EXPECT_EXIT(LoadToolConfig(), ::testing::ExitedWithCode(5),
              "^Runtime error 5 at [0-9A-F]{8} TID=1\\.\r\n$");
}

}  // namespace
}  // namespace mirvak
