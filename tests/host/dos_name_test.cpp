/*
 * Checks, by tables of inputs and expected results, how a DOS or host file name is split into a
 * drive, folders and a last part. The first test covers the drive prefix by itself, the second the
 * whole split, and the third the removal of `.` and `..` from a list of folders. The tests only
 * compare returned values: they make no files and share no state, so they may run in any order.
 */
#include "host/dos_name.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak {
namespace {

// The drive is the letter's distance from A in either case, so `G:` gives 6. The refused
// characters `@`, `[`, `` ` `` and `{` are the direct neighbours of the two letter ranges, where a
// bound wrong by one would show.
TEST(ParseDrive, ALetterOfEitherCaseAndAColon) {
  const struct {
    std::string_view text;
    std::optional<std::size_t> drive;
  } cases[] = {
      {"A:", 0},
      {"a:\\X", 0},
      {"G: /srv/g", 6},
      {"z:", 25},
      {"Z:NAME", 25},
      {"", std::nullopt},
      {"G", std::nullopt},
      {"G\\:", std::nullopt},
      {"1:", std::nullopt},
      {"@:", std::nullopt},
      {"[:", std::nullopt},
      {"`:", std::nullopt},
      {"{:", std::nullopt},
      {"\x81:", std::nullopt},
      {":G", std::nullopt},
      {"GG:", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDrive(c.text), c.drive) << c.text;
}

struct NameCase {
  const char* what;
  // A std::string, since a `const char*` would end at the first NUL: the row built with length 30
  // holds 17 characters, the NUL and 12 more.
  std::string name;
  // Nothing means no drive, which must stay distinct from 0, drive A.
  std::optional<std::size_t> drive;
  // Also true without a drive, for a host path that starts with `/`; false for `G:NAME`.
  bool from_root;
  std::vector<std::string_view> folders;
  // Empty when the name ends in a separator, and when a name with a drive ends in `.` or `..`;
  // without a drive, a final `..` stays here.
  std::string_view last_part;
  bool holds_nul = false;
};

// In `G:\RG\X\..\.\DATA\.\MESSAGE.1` the `..` takes X away and each `.` vanishes, which leaves RG
// and DATA.
TEST(ParseDosName, TakesANameApartAsDosDoes) {
  const NameCase cases[] = {
      {"a plain name", "RENEGADE.DAT", std::nullopt, false, {}, "RENEGADE.DAT"},
      {"a drive from its root",
       "C:\\RG\\DATA\\MULTNODE.DAT",
       2,
       true,
       {"RG", "DATA"},
       "MULTNODE.DAT"},
      {"a lower-case drive letter", "c:\\rg\\MESSAGE.1", 2, true, {"rg"}, "MESSAGE.1"},
      {"both separators, repeated",
       "G:/RG\\\\DATA//\\MESSAGE.1",
       6,
       true,
       {"RG", "DATA"},
       "MESSAGE.1"},
      {"a folder, no last part", "G:\\RG\\", 6, true, {"RG"}, ""},
      {"the drive's root alone", "G:\\", 6, true, {}, ""},
      {"a drive alone", "G:", 6, false, {}, ""},
      {"the drive's current folder", "G:NAME", 6, false, {}, "NAME"},
      {"folders from the drive's current folder", "G:DATA\\NAME", 6, false, {"DATA"}, "NAME"},
      {"no letter before the colon: a host name", "1:\\X", std::nullopt, false, {"1:"}, "X"},
      {"a relative host path", "data/MULTNODE.DAT", std::nullopt, false, {"data"}, "MULTNODE.DAT"},
      {"an absolute host path", "/srv/bbs/data/", std::nullopt, true, {"srv", "bbs", "data"}, ""},
      {"a DataPath without a trailing separator",
       "G:\\RG\\DATAMULTNODE.DAT",
       6,
       true,
       {"RG"},
       "DATAMULTNODE.DAT"},
      // From a drive's root, `.` and `..` are taken at once, never above it.
      {"`.` and `..` within a drive",
       "G:\\RG\\X\\..\\.\\DATA\\.\\MESSAGE.1",
       6,
       true,
       {"RG", "DATA"},
       "MESSAGE.1"},
      {"`..` at the drive's root stays there",
       "C:\\..\\OUTSIDE\\MULTNODE.DAT",
       2,
       true,
       {"OUTSIDE"},
       "MULTNODE.DAT"},
      {"`..` climbing far above the root", "C:\\RG\\..\\..\\..\\X", 2, true, {}, "X"},
      {"a last `..` is a step: the name is a folder", "G:\\RG\\DATA\\..", 6, true, {"RG"}, ""},
      {"a last `.` too", "G:\\RG\\.", 6, true, {"RG"}, ""},
      // Only the drive's current folder tells where these steps lead.
      {"`..` from the drive's current folder is kept",
       "G:..\\..\\NAME",
       6,
       false,
       {"..", ".."},
       "NAME"},
      {"a drive-relative `..` alone", "G:..", 6, false, {".."}, ""},
      // Host names keep the host's `.` and `..`.
      {"`..` without a drive",
       "a/../b/MULTNODE.DAT",
       std::nullopt,
       false,
       {"a", "..", "b"},
       "MULTNODE.DAT"},
      {"a last `..` without a drive", "a/..", std::nullopt, false, {"a"}, ".."},
      {"a NUL",
       std::string("data/MULTNODE.DAT\0MULTNODE.DAT", 30),
       std::nullopt,
       false,
       {"data"},
       std::string_view("MULTNODE.DAT\0MULTNODE.DAT", 25),
       true},
      {"a NUL within a drive",
       std::string("G:\\D\0\\X", 7),
       6,
       true,
       {std::string_view("D\0", 2)},
       "X",
       true},
      {"the empty name", "", std::nullopt, false, {}, ""},
  };
  for (const NameCase& c : cases) {
    const DosName parsed = ParseDosName(c.name);
    EXPECT_EQ(parsed.drive, c.drive) << c.what;
    EXPECT_EQ(parsed.from_root, c.from_root) << c.what;
    EXPECT_EQ(parsed.folders, c.folders) << c.what;
    EXPECT_EQ(parsed.last_part, c.last_part) << c.what;
    EXPECT_EQ(parsed.holds_nul, c.holds_nul) << c.what;
  }
}

// Each `..` drops the last folder kept, or nothing if none is left: in A, `..`, `..`, B the second
// `..` has no effect and B remains. `...` is an ordinary name.
TEST(WithinDrive, NoStepLeavesTheFolderTheStepsStartFrom) {
  const struct {
    std::vector<std::string_view> folders;
    std::vector<std::string_view> kept;
  } cases[] = {
      {{}, {}},
      {{".", "."}, {}},
      {{"..", "A"}, {"A"}},
      {{"A", "B", "..", "C"}, {"A", "C"}},
      {{"A", "..", "..", "B"}, {"B"}},
      {{"...", "A"}, {"...", "A"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithinDrive(c.folders), c.kept);
    // The expected value comes from WithinDrive itself, so it means something only together with
    // the check above: true exactly when WithinDrive changes the list.
    EXPECT_EQ(HasDotFolder(c.folders), c.folders != WithinDrive(c.folders));
  }
}

}  // namespace
}  // namespace mirvak
