#include "runtime/host_file_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/system_calls.h"
#include "support/temp_directory.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

// In a case's texts, `@` stands for the temporary directory's real path.
std::string InTemp(const std::string& text, const std::string& temp) {
  std::string out;
  // With `temp` as /tmp/t, "@/g" becomes "/tmp/t/g". Text without an `@` comes back unchanged, so
  // an expected relative path stays relative.
  for (char c : text) {
    if (c == '@') {
      out += temp;
    } else {
      out += c;
    }
  }
  return out;
}

// Makes `entries` under `root`: a name ending in `/` is a folder, any other
// a file (with its folders).
void MakeTree(const std::string& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    const std::filesystem::path path = root + "/" + entry;
    if (entry.ends_with('/')) {
      // A folder that already exists is no error here, so entries may share parents and repeated
      // calls can add to one tree.
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      std::FILE* file = std::fopen(path.c_str(), "w");
      // A failed assertion returns from `MakeTree` alone; the calling test runs on and is marked
      // as failed.
      ASSERT_NE(file, nullptr) << path;
      std::fclose(file);
    }
  }
}

// What the translation asked of the system: every open's flags.
std::vector<int> open_flags;

int RecordingOpen(const char* path, int flags, mode_t mode) {
  open_flags.push_back(flags);
  return RealSystemCalls().open(path, flags, mode);
}

// One row of the table: the files to make, where to stand, the drives mapped, the name to
// translate and the path it must give.
struct TranslationCase {
  const char* what;
  std::vector<std::string> tree;
  // Empty means the temporary directory itself.
  std::string current;  // the current directory, under the temporary one
  // The letter must be an upper-case A to Z, because it is turned into an index by subtracting
  // 'A'. The name under test may still use lower case.
  std::vector<std::pair<char, std::string>> mappings;
  std::string name;
  // An absolute result is written with `@`; one without it is expected relative to the current
  // directory, as names without a drive and names on an unmapped `G:NAME` drive give.
  std::optional<std::string> host;  // nothing: the name names nothing
};

TEST(HostPathOf, TranslatesByTheDrivesSeparatorsAndCase) {
  const TranslationCase cases[] = {
      {"drive inferred from the BBS's folder",
       {"drive_g/rg/RENEGADE.DAT", "drive_g/rg/DATA/MULTNODE.DAT"},
       "drive_g/rg",
       {},
       "G:\\RG\\DATA\\MULTNODE.DAT",
       "@/drive_g/rg/DATA/MULTNODE.DAT"},
      {"every host name in lower case",
       {"drive_c/rg/data/multnode.dat"},
       "drive_c/rg",
       {},
       "C:\\RG\\DATA\\MULTNODE.DAT",
       "@/drive_c/rg/data/multnode.dat"},
      {"the nearest folder upward wins",
       {"RG/DATA/", "x/RG/DATA/"},
       "x",
       {},
       "G:\\RG\\DATA\\MESSAGE.1",
       "@/x/RG/DATA/MESSAGE.1"},
      {"inferred further up",
       {"RG/DATA/", "x/y/"},
       "x/y",
       {},
       "G:\\RG\\DATA\\MESSAGE.1",
       "@/RG/DATA/MESSAGE.1"},
      {"a drive with no folders is the current directory",
       {"bbs/multnode.dat"},
       "bbs",
       {},
       "G:\\MULTNODE.DAT",
       "@/bbs/multnode.dat"},
      {"a mapped drive",
       {"g/RG/DATA/MULTNODE.DAT"},
       "",
       {{'G', "@/g"}},
       "G:\\RG\\DATA\\MULTNODE.DAT",
       "@/g/RG/DATA/MULTNODE.DAT"},
      {"a mapping wins over the inference",
       {"a/RG/DATA/", "b/RG/DATA/"},
       "a",
       {{'G', "@/b/"}},
       "g:\\rg\\data\\MESSAGE.1",
       "@/b/RG/DATA/MESSAGE.1"},
      {"a mapping to a missing folder",
       {},
       "",
       {{'G', "@/missing"}},
       "G:\\DATA\\MESSAGE.1",
       "@/missing/DATA/MESSAGE.1"},
      {"neither mapped nor inferable",
       {"RG/"},
       "",
       {{'H', "@"}},
       "G:\\RG\\NOWHERE\\MULTNODE.DAT",
       std::nullopt},
      {"G:NAME, unmapped: the current directory", {"bbs/NAME"}, "bbs", {}, "G:name", "NAME"},
      {"G:NAME, the current directory inside the mapped drive",
       {"g/rg/NAME", "g/NAME"},
       "g/rg",
       {{'G', "@/g"}},
       "G:NAME",
       "@/g/rg/NAME"},
      {"G:NAME, the current directory outside the mapped drive",
       {"g/NAME", "gg/NAME"},
       "gg",
       {{'G', "@/g"}},
       "G:NAME",
       "@/g/NAME"},
      {"both separators, repeated",
       {"g/RG/DATA/"},
       "",
       {{'G', "@/g"}},
       "G:/RG\\\\DATA//\\MESSAGE.1",
       "@/g/RG/DATA/MESSAGE.1"},
      {"no trailing separator: the plain prefix",
       {"RG/DATAMULTNODE.DAT"},
       "",
       {{'G', "@"}},
       "G:\\RG\\DATAMULTNODE.DAT",
       "@/RG/DATAMULTNODE.DAT"},
      {"the exact spelling before a variant",
       {"data/message.1", "data/MESSAGE.1"},
       "",
       {},
       "data/MESSAGE.1",
       "data/MESSAGE.1"},
      {"of several variants the first in byte order",
       {"data/message.1", "data/Message.1"},
       "",
       {},
       "data/MESSAGE.1",
       "data/Message.1"},
      {"a folder's variant must be a folder",
       {"Data", "data/MESSAGE.1"},
       "",
       {},
       "DATA\\MESSAGE.1",
       "data/MESSAGE.1"},
      {"a missing file keeps its spelling under the folders found",
       {"rg/data/message.1"},
       "",
       {},
       "RG\\DATA\\MESSAGE.2",
       "rg/data/MESSAGE.2"},
      {"a missing folder keeps its spelling from there on",
       {"rg/"},
       "",
       {},
       "RG\\DATA\\MESSAGE.1",
       "rg/DATA/MESSAGE.1"},
      {"a Linux path as it stands",
       {"srv/bbs/data/MULTNODE.DAT"},
       "",
       {},
       "@/srv/bbs/data/MULTNODE.DAT",
       "@/srv/bbs/data/MULTNODE.DAT"},
      {"a Linux path, found by case where the exact name is missing",
       {"srv/BBS/data/multnode.dat"},
       "",
       {},
       "@/srv/bbs/data/MULTNODE.DAT",
       "@/srv/BBS/data/multnode.dat"},
      {"a plain name in the current directory",
       {"renegade.dat"},
       "",
       {},
       "RENEGADE.DAT",
       "renegade.dat"},
      {"no letter before the colon: no drive", {}, "", {}, "1:\\X", "1:/X"},
      // DOS's `.` and `..`: within a drive, never above its root.
      {"`..` at a mapped drive's root stays there",
       {"g/outside/", "outside/"},
       "",
       {{'G', "@/g"}},
       "G:\\..\\outside\\MULTNODE.DAT",
       "@/g/outside/MULTNODE.DAT"},
      {"`..` and `.` within a drive",
       {"g/RG/DATA/", "g/RG/X/"},
       "",
       {{'G', "@/g"}},
       "G:\\RG\\X\\..\\.\\DATA\\.\\MESSAGE.1",
       "@/g/RG/DATA/MESSAGE.1"},
      {"an inferred drive from the folders `..` leaves",
       {"drive_c/rg/", "drive_c/outside/", "outside/"},
       "drive_c/rg",
       {},
       "C:\\RG\\..\\..\\outside\\MULTNODE.DAT",
       "@/drive_c/outside/MULTNODE.DAT"},
      {"`..` from the drive's current folder stops at its root",
       {"g/rg/", "g/NAME", "NAME"},
       "g/rg",
       {{'G', "@/g"}},
       "G:..\\..\\NAME",
       "@/g/NAME"},
      {"`..` from an unmapped drive's current folder stops there",
       {"bbs/NAME", "NAME"},
       "bbs",
       {},
       "G:..\\NAME",
       "NAME"},
      {"a last part `..` is the folder it reaches", {"g/"}, "", {{'G', "@/g"}}, "G:\\..", "@/g/"},
      {"a worked-out drive is found from the folders a last `..` leaves",
       {"rg/"},
       "rg",
       {},
       "C:\\RG\\..",
       "@/rg/"},
      {"without a drive, `..` is the host's",
       {"a/", "b/MULTNODE.DAT"},
       "",
       {},
       "a/../b/MULTNODE.DAT",
       "a/../b/MULTNODE.DAT"},
      // The opens refuse a name over 255 characters; the translation never
      // cuts one into another name.
      {"a name over 255 characters, whole",
       {"data/MULTNODE.DAT"},
       "",
       {},
       "data/MULTNODE.DAT" + std::string(250, 'X'),
       "data/MULTNODE.DAT" + std::string(250, 'X')},
      {"a NUL names nothing, not the name before it",
       {"data/MULTNODE.DAT"},
       "",
       {},
       std::string("data/MULTNODE.DAT\0MULTNODE.DAT", 30),
       std::nullopt},
      {"a NUL within a drive",
       {"g/DATA/"},
       "",
       {{'G', "@/g"}},
       std::string("G:\\D\0\\X", 7),
       std::nullopt},
  };
  for (const TranslationCase& c : cases) {
    TempDirectory dir{CurrentDirectory::kEnter};
    const std::string temp = std::filesystem::canonical(dir.path()).string();
    MakeTree(temp, c.tree);
    ASSERT_EQ(chdir((temp + "/" + c.current).c_str()), 0) << c.what;
    DriveFolders mappings;
    for (const auto& [letter, folder] : c.mappings) mappings[letter - 'A'] = InTemp(folder, temp);
    ForgetHostFileNames();
    open_flags.clear();
    Sys().open = RecordingOpen;

    const std::optional<std::string> host = HostPathOf(InTemp(c.name, temp), mappings);

    Sys() = RealSystemCalls();
    if (c.host) {
      EXPECT_EQ(host, InTemp(*c.host, temp)) << c.what;
    } else {
      EXPECT_EQ(host, std::nullopt) << c.what;
    }
    for (int flags : open_flags) {
      EXPECT_EQ(flags & (O_ACCMODE | O_CREAT), O_RDONLY) << c.what << ": it opened to change";
    }
  }
}

TEST(HostPathOf, LastPartIsWhatFollowsTheLastSeparatorOrTheDrive) {
  EXPECT_EQ(LastPartOf("G:\\RG\\DATA\\MESSAGE.12"), "MESSAGE.12");
  EXPECT_EQ(LastPartOf("data/MULTNODE.DAT"), "MULTNODE.DAT");
  // With no separator in the name, the colon ends the drive and the last part starts after it.
  EXPECT_EQ(LastPartOf("G:NAME"), "NAME");
  EXPECT_EQ(LastPartOf("RENEGADE.DAT"), "RENEGADE.DAT");
  // A name that ends in a separator has an empty last part; RG is then a folder, not the file.
  EXPECT_EQ(LastPartOf("G:\\RG\\"), "");
}

// Counts the calls that find names, passing each on to the real one.
struct CallCounts {
  int folder_opens = 0;
  int listings = 0;
  int stats = 0;
  int current_directories = 0;
};
// Shared by the replaced calls below, and zeroed by the fixture before each test.
CallCounts counts;

SystemCalls CountingCalls() {
  SystemCalls calls = RealSystemCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (flags & O_DIRECTORY) ++counts.folder_opens;
    return RealSystemCalls().open(path, flags, mode);
  };
  calls.getdents64 = [](int fd, void* buffer, std::size_t count) {
    ++counts.listings;
    return RealSystemCalls().getdents64(fd, buffer, count);
  };
  calls.stat = [](const char* path, struct stat* status) {
    ++counts.stats;
    return RealSystemCalls().stat(path, status);
  };
  calls.getcwd = [](char* buffer, std::size_t size) {
    ++counts.current_directories;
    return RealSystemCalls().getcwd(buffer, size);
  };
  return calls;
}

class HostFileNamesCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetHostFileNames();
    counts = {};
  }
  void TearDown() override {
    Sys() = RealSystemCalls();
    ForgetHostFileNames();
  }
  TempDirectory dir{CurrentDirectory::kEnter};
  const std::string root = std::filesystem::canonical(dir.path()).string();
};

TEST_F(HostFileNamesCalls, AFolderIsListedOnceForEveryNameInIt) {
  MakeTree(root, {"rg/RENEGADE.DAT"});
  for (int node = 1; node <= 100; ++node) {
    MakeTree(root, {"rg/data/message." + std::to_string(node)});
  }
  ASSERT_EQ(chdir("rg"), 0);
  Sys() = CountingCalls();
  ASSERT_EQ(HostPathOf("G:\\RG\\DATA\\MESSAGE.1", {}), root + "/rg/data/message.1");
  const CallCounts after_first = counts;
  EXPECT_EQ(after_first.current_directories, 1);
  for (int node = 2; node <= 255; ++node) {
    const std::string last = "MESSAGE." + std::to_string(node);
    const std::string expected = node <= 100 ? "message." + std::to_string(node) : last;
    EXPECT_EQ(HostPathOf("G:\\RG\\DATA\\" + last, {}), root + "/rg/data/" + expected);
  }
  // Every later name was found from what the first one read.
  EXPECT_EQ(counts.folder_opens, after_first.folder_opens);
  EXPECT_EQ(counts.listings, after_first.listings);
  EXPECT_EQ(counts.stats, after_first.stats);
  EXPECT_EQ(counts.current_directories, 1);

  // The data folder was listed once, by one open of it.
  const HostFolder folder = HostFolderOf("G:\\RG\\DATA\\MESSAGE.", {});
  EXPECT_EQ(HostPathIn(folder, "MULTNODE.DAT"), folder.path + "MULTNODE.DAT");
  EXPECT_EQ(counts.folder_opens, after_first.folder_opens);
}

// RENEGADE.DAT reaches the main folder as the current directory, an inferred
// drive by its path: one listing serves both.
TEST_F(HostFileNamesCalls, TheCurrentDirectoryIsListedOnceHoweverANameReachesIt) {
  MakeTree(root, {"drive_c/rg/renegade.dat", "drive_c/rg/data/multnode.dat"});
  ASSERT_EQ(chdir("drive_c/rg"), 0);
  Sys() = CountingCalls();
  EXPECT_EQ(HostPathOf("RENEGADE.DAT", {}), "renegade.dat");
  EXPECT_EQ(HostPathOf("C:\\RG\\DATA\\MULTNODE.DAT", {}), root + "/drive_c/rg/data/multnode.dat");
  // rg, drive_c and data.
  EXPECT_EQ(counts.folder_opens, 3);
}

TEST_F(HostFileNamesCalls, ExactNamesAndMappedDrivesNeedNoCurrentDirectory) {
  MakeTree(root, {"g/DATA/MULTNODE.DAT"});
  DriveFolders mappings;
  mappings['G' - 'A'] = root + "/g";
  Sys() = CountingCalls();
  EXPECT_EQ(HostPathOf("G:\\DATA\\MULTNODE.DAT", mappings), root + "/g/DATA/MULTNODE.DAT");
  EXPECT_EQ(counts.current_directories, 0);
  EXPECT_EQ(counts.stats, 1);  // the folders, in one
  EXPECT_EQ(counts.folder_opens, 1);
}

// A call that fails, with the errno the test names.
template <int kErrno>
struct Failing {
  static int Open(const char*, int, mode_t) {
    errno = kErrno;
    return -1;
  }
  static ssize_t Getdents64(int, void*, std::size_t) {
    errno = kErrno;
    return -1;
  }
  static int Stat(const char*, struct stat*) {
    errno = kErrno;
    return -1;
  }
  static char* Getcwd(char*, std::size_t) {
    errno = kErrno;
    return nullptr;
  }
};

TEST_F(HostFileNamesCalls, AFolderThatCannotBeListedHoldsOnlyExactNames) {
  MakeTree(root, {"data/message.1", "data/MESSAGE.2"});
  struct Way {
    const char* what;
    SystemCalls calls;
  };
  SystemCalls open_fails = RealSystemCalls();
  open_fails.open = Failing<EMFILE>::Open;
  SystemCalls listing_fails = RealSystemCalls();
  listing_fails.getdents64 = Failing<EIO>::Getdents64;
  for (const Way& way : {Way{"open", open_fails}, Way{"getdents64", listing_fails}}) {
    ForgetHostFileNames();
    Sys() = way.calls;
    EXPECT_EQ(HostPathOf("data/MESSAGE.1", {}), "data/MESSAGE.1") << way.what;
    EXPECT_EQ(HostPathOf("data/MESSAGE.2", {}), "data/MESSAGE.2") << way.what;
    Sys() = RealSystemCalls();
    // The listing that failed is not tried again in the run.
    EXPECT_EQ(HostPathOf("data/MESSAGE.1", {}), "data/MESSAGE.1") << way.what;
  }
}

TEST_F(HostFileNamesCalls, AFailedStatIsANameNotFound) {
  MakeTree(root, {"bbs/RG/DATA/MULTNODE.DAT"});
  ASSERT_EQ(chdir("bbs"), 0);
  Sys().stat = Failing<EACCES>::Stat;
  // No folder can be told to be one: the drive is not inferred, and a name
  // without a drive keeps its spelling.
  EXPECT_EQ(HostPathOf("G:\\RG\\DATA\\MULTNODE.DAT", {}), std::nullopt);
  EXPECT_EQ(HostPathOf("RG\\DATA\\MULTNODE.DAT", {}), "RG/DATA/MULTNODE.DAT");
}

TEST_F(HostFileNamesCalls, WithoutTheCurrentDirectoryOnlyMappedDrivesHaveAFolder) {
  MakeTree(root, {"DATA/MULTNODE.DAT"});
  DriveFolders mappings;
  mappings['H' - 'A'] = root;
  Sys().getcwd = Failing<ENOENT>::Getcwd;
  EXPECT_EQ(HostPathOf("G:\\DATA\\MULTNODE.DAT", mappings), std::nullopt);
  EXPECT_EQ(HostPathOf("H:\\DATA\\MULTNODE.DAT", mappings), root + "/DATA/MULTNODE.DAT");
  EXPECT_EQ(HostPathOf("H:MULTNODE.DAT", mappings), root + "/MULTNODE.DAT");
}

TEST_F(HostFileNamesCalls, TheInferredDriveIsKeptForTheRun) {
  MakeTree(root, {"a/RG/DATA/", "a/b/RG/DATA/"});
  ASSERT_EQ(chdir("a"), 0);
  const std::optional<std::string> first = HostPathOf("G:\\RG\\DATA\\MULTNODE.DAT", {});
  ASSERT_EQ(first, root + "/a/RG/DATA/MULTNODE.DAT");
  ASSERT_EQ(chdir("b"), 0);
  EXPECT_EQ(HostPathOf("G:\\RG\\DATA\\MESSAGE.1", {}), root + "/a/RG/DATA/MESSAGE.1");
  ForgetHostFileNames();
  EXPECT_EQ(HostPathOf("G:\\RG\\DATA\\MESSAGE.1", {}), root + "/a/b/RG/DATA/MESSAGE.1");
}

}  // namespace
}  // namespace mirvak
