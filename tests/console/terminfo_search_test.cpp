#include "console/terminfo_search.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_directory.h"
#include "support/terminfo_file.h"

namespace mirvak {
namespace {

using testing::CompileTerminfo;
using testing::CurrentDirectory;
using testing::TempDirectory;
using testing::TerminfoWithStrings;

// Entries whose names line says where they were put, in a tree of
// directories under a temporary one.
class TerminfoSearchTest : public ::testing::Test {
 protected:
  // `directory`/`subdirectory`/`term`, naming `where` in its names line.
  void Put(const std::string& directory, const std::string& subdirectory, const std::string& term,
           const std::string& where) const {
    std::filesystem::create_directories(temp_.PathOf(directory + "/" + subdirectory));
    temp_.WriteFile(directory + "/" + subdirectory + "/" + term,
                    CompileTerminfo(TerminfoWithStrings(term + "|" + where, {{5, "\x1b[H"}})));
  }
  std::string Path(const std::string& name) const { return temp_.PathOf(name); }

  // Where the entry found was put; empty when none was found.
  std::string Found(const std::string& term, const TerminfoSearch& search) const {
    const std::optional<TerminfoEntry> entry = FindTerminfoEntry(term, search);
    if (!entry) return {};
    const std::string_view names = TerminfoNames(*entry);
    return std::string(names.substr(names.find('|') + 1));
  }

  // A search over the fixture only: TERMINFO, HOME, TERMINFO_DIRS and two
  // system directories.
  TerminfoSearch Search() {
    terminfo_ = Path("terminfo");
    home_ = Path("home");
    dirs_ = Path("dirs1") + "::" + Path("dirs2");
    default_ = Path("default");
    system_ = {Path("system1"), Path("system2")};
    system_pointers_ = {system_[0].c_str(), system_[1].c_str()};
    TerminfoSearch search;
    search.terminfo = terminfo_.c_str();
    search.home = home_.c_str();
    search.terminfo_dirs = dirs_.c_str();
    search.default_directory = default_.c_str();
    search.system_directories = system_pointers_;
    return search;
  }

  TempDirectory temp_{CurrentDirectory::kEnter};
  std::string terminfo_, home_, dirs_, default_;
  std::vector<std::string> system_;
  std::vector<const char*> system_pointers_;
};

TEST_F(TerminfoSearchTest, LooksInTheDocumentedOrder) {
  const TerminfoSearch search = Search();
  // The places, first to last; each one hides those after it.
  const std::vector<std::string> places = {"terminfo", "home/.terminfo", "dirs1",  "default",
                                           "dirs2",    "system1",        "system2"};
  for (const std::string& place : places) Put(place, "m", "mirvak-term", place);
  for (const std::string& place : places) {
    EXPECT_EQ(Found("mirvak-term", search), place);
    std::filesystem::remove_all(Path(place + "/m"));
  }
  EXPECT_EQ(Found("mirvak-term", search), "");
}

TEST_F(TerminfoSearchTest, UnsetVariablesAreSkipped) {
  TerminfoSearch search = Search();
  Put("terminfo", "m", "mirvak-term", "terminfo");
  Put("home/.terminfo", "m", "mirvak-term", "home");
  Put("default", "m", "mirvak-term", "default");
  Put("system2", "m", "mirvak-term", "system2");
  search.terminfo = nullptr;
  EXPECT_EQ(Found("mirvak-term", search), "home");
  search.home = "";
  EXPECT_EQ(Found("mirvak-term", search), "default");
  // Without TERMINFO_DIRS the default directory is not looked in (unless it
  // is one of the system directories).
  search.terminfo_dirs = nullptr;
  EXPECT_EQ(Found("mirvak-term", search), "system2");
}

TEST_F(TerminfoSearchTest, ReadsTheHexLayout) {
  const TerminfoSearch search = Search();
  Put("system1", "6d", "mirvak-term", "hex");
  EXPECT_EQ(Found("mirvak-term", search), "hex");
  // In one directory the letter comes first.
  Put("system1", "m", "mirvak-term", "letter");
  EXPECT_EQ(Found("mirvak-term", search), "letter");
  // Upper case and digits have hex directories of their own.
  Put("system2", "4d", "Mirvak", "upper");
  Put("system2", "39", "9term", "digit");
  EXPECT_EQ(Found("Mirvak", search), "upper");
  EXPECT_EQ(Found("9term", search), "digit");
}

TEST_F(TerminfoSearchTest, PassesOverWhatIsNoValidEntry) {
  const TerminfoSearch search = Search();
  Put("system2", "m", "mirvak-term", "system2");
  // A damaged entry, an empty file, a directory, a file too large and a
  // FIFO, each hiding the valid entry behind it.
  std::filesystem::create_directories(Path("terminfo/m"));
  temp_.WriteFile("terminfo/m/mirvak-term", "\x1a\x01 damaged");
  std::filesystem::create_directories(Path("home/.terminfo/m"));
  temp_.WriteFile("home/.terminfo/m/mirvak-term", "");
  std::filesystem::create_directories(Path("dirs1/m/mirvak-term"));
  std::string large = CompileTerminfo(TerminfoWithStrings("mirvak-term|large", {{5, "x"}}));
  large.resize(kMaxTerminfoFileSize + 1, '\0');
  std::filesystem::create_directories(Path("default/m"));
  temp_.WriteFile("default/m/mirvak-term", large);
  std::filesystem::create_directories(Path("dirs2/m"));
  ASSERT_EQ(mkfifo(Path("dirs2/m/mirvak-term").c_str(), 0600), 0);
  EXPECT_EQ(Found("mirvak-term", search), "system2");
}

TEST_F(TerminfoSearchTest, FollowsSymbolicLinksAsTicMakesThem) {
  const TerminfoSearch search = Search();
  Put("system1", "m", "mirvak-term", "target");
  std::filesystem::create_directories(Path("system1/a"));
  std::filesystem::create_symlink("../m/mirvak-term", Path("system1/a/alias"));
  EXPECT_EQ(Found("alias", search), "target");
}

struct UnsafeCase {
  const char* name;
  std::string term;
  friend void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }
};

class UnsafeNameTest : public TerminfoSearchTest,
                       public ::testing::WithParamInterface<UnsafeCase> {};

// Each name would reach a valid entry if it were joined to a directory.
TEST_P(UnsafeNameTest, IsNeverLookedUp) {
  TerminfoSearch search = Search();
  // terminfo/./../outside, terminfo/m/m/sub, terminfo/./., terminfo/./..
  std::filesystem::create_directories(Path("terminfo"));
  temp_.WriteFile("outside", CompileTerminfo(TerminfoWithStrings("outside|outside", {})));
  Put("terminfo", "m/m", "sub", "sub");
  EXPECT_FALSE(IsTerminalNameSafe(GetParam().term));
  EXPECT_EQ(Found(GetParam().term, search), "");
}

INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeNameTest,
    ::testing::Values(UnsafeCase{"empty", ""}, UnsafeCase{"dot", "."}, UnsafeCase{"dot_dot", ".."},
                      UnsafeCase{"parent", "../outside"}, UnsafeCase{"subdirectory", "m/sub"},
                      UnsafeCase{"absolute", "/etc/passwd"},
                      UnsafeCase{"nul", std::string("x\0y", 3)},
                      UnsafeCase{"too_long", std::string(256, 'x')}),
    [](const ::testing::TestParamInfo<UnsafeCase>& info) { return info.param.name; });

TEST_F(TerminfoSearchTest, TheLongestFileNameIsLookedUp) {
  const TerminfoSearch search = Search();
  const std::string longest(255, 'x');
  ASSERT_TRUE(IsTerminalNameSafe(longest));
  Put("system1", "x", longest, "longest");
  EXPECT_EQ(Found(longest, search), "longest");
  EXPECT_TRUE(IsTerminalNameSafe("..x"));
  EXPECT_TRUE(IsTerminalNameSafe(".x"));
}

TEST(TerminfoSearchOfProcessTest, TakesTheEnvironment) {
  ASSERT_EQ(setenv("TERMINFO", "/mirvak/terminfo", 1), 0);
  ASSERT_EQ(setenv("TERMINFO_DIRS", "/mirvak/a:/mirvak/b", 1), 0);
  const TerminfoSearch search = TerminfoSearchOfProcess();
  // The values point into the environment: copied before it changes.
  const std::string terminfo = search.terminfo != nullptr ? search.terminfo : "(null)";
  const std::string terminfo_dirs =
      search.terminfo_dirs != nullptr ? search.terminfo_dirs : "(null)";
  unsetenv("TERMINFO");
  unsetenv("TERMINFO_DIRS");
  EXPECT_EQ(terminfo, "/mirvak/terminfo");
  EXPECT_EQ(terminfo_dirs, "/mirvak/a:/mirvak/b");
  ASSERT_EQ(search.system_directories.size(), 3u);
  EXPECT_STREQ(search.system_directories[0], "/etc/terminfo");
  EXPECT_STREQ(search.system_directories[2], "/usr/share/terminfo");
}

}  // namespace
}  // namespace mirvak
