#include "host/host_file_names.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "support/temp_directory.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::CurrentDirectory;
using testing::TempDirectory;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// In a case's texts, `@` stands for the temporary directory's real path.
std::string InTemp(const std::string& text, const std::string& temp) {
  std::string out;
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
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(path.parent_path());
      std::FILE* file = std::fopen(path.c_str(), "w");
      ASSERT_NE(file, nullptr) << path;
      std::fclose(file);
    }
  }
}

// Opens of files; the walk's folder handles (O_PATH) open nothing.
int file_opens = 0;

int CountingOpenat(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_PATH) == 0) ++file_opens;
  return RealSystemCalls().openat(folder, path, flags, mode);
}

struct TranslationCase {
  const char* what;
  std::vector<std::string> tree;
  std::string current;  // the current directory, under the temporary one
  std::vector<std::pair<char, std::string>> mappings;
  std::string name;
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
      // The current directory's own handle, so named from it.
      {"G:NAME, the current directory inside the mapped drive",
       {"g/rg/NAME", "g/NAME"},
       "g/rg",
       {{'G', "@/g"}},
       "G:NAME",
       "NAME"},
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
      // Its look fails with ENAMETOOLONG, which says nothing of the name:
      // the search ends at the first folder it could not rule out.
      {"a folder longer than a host name",
       {"drive_c/rg/"},
       "drive_c/rg",
       {},
       "C:\\" + std::string(300, 'A') + "\\DATA\\MULTNODE.DAT",
       "@/drive_c/rg/" + std::string(300, 'A') + "/DATA/MULTNODE.DAT"},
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
    HostTree tree;
    for (const auto& [letter, folder] : c.mappings) {
      tree.mappings[letter - 'A'] = InTemp(folder, temp);
    }
    ScopedSystemCalls calls;
    file_opens = 0;
    calls->openat = CountingOpenat;

    const std::optional<std::string> host = HostPathOf(tree, InTemp(c.name, temp));

    if (c.host) {
      EXPECT_EQ(host, InTemp(*c.host, temp)) << c.what;
    } else {
      EXPECT_EQ(host, std::nullopt) << c.what;
    }
    // Looking names up opens no file, so it can change nothing.
    EXPECT_EQ(file_opens, 0) << c.what;
  }
}

// Counts the calls that find names, passing each on to the real one.
struct CallCounts {
  int listings = 0;
  int folder_opens = 0;
  int stats = 0;
  int current_directories = 0;
};
CallCounts counts;

SystemCalls CountingCalls() {
  SystemCalls calls = RealSystemCalls();
  calls.list_folder = [](int folder, std::vector<std::string>* names) {
    ++counts.listings;
    return RealSystemCalls().list_folder(folder, names);
  };
  calls.openat = [](int folder, const char* path, int flags, mode_t mode) {
    if ((flags & O_PATH) != 0) ++counts.folder_opens;
    return RealSystemCalls().openat(folder, path, flags, mode);
  };
  calls.fstat = [](int fd, struct stat* status) {
    ++counts.stats;
    return RealSystemCalls().fstat(fd, status);
  };
  calls.getcwd = [](char* buffer, std::size_t size) {
    ++counts.current_directories;
    return RealSystemCalls().getcwd(buffer, size);
  };
  return calls;
}

class HostFileNamesCalls : public ::testing::Test {
 protected:
  void SetUp() override { counts = {}; }
  TempDirectory dir{CurrentDirectory::kEnter};
  const std::string root = std::filesystem::canonical(dir.path()).string();
  ScopedSystemCalls calls;
  HostTree tree;
};

TEST_F(HostFileNamesCalls, AFolderIsListedOnceForEveryNameInIt) {
  MakeTree(root, {"rg/RENEGADE.DAT"});
  for (int node = 1; node <= 100; ++node) {
    MakeTree(root, {"rg/data/message." + std::to_string(node)});
  }
  ASSERT_EQ(chdir("rg"), 0);
  *calls = CountingCalls();
  ASSERT_EQ(HostPathOf(tree, "G:\\RG\\DATA\\MESSAGE.1"), root + "/rg/data/message.1");
  const CallCounts after_first = counts;
  EXPECT_EQ(after_first.current_directories, 1);
  for (int node = 2; node <= 255; ++node) {
    const std::string last = "MESSAGE." + std::to_string(node);
    const std::string expected = node <= 100 ? "message." + std::to_string(node) : last;
    EXPECT_EQ(HostPathOf(tree, "G:\\RG\\DATA\\" + last), root + "/rg/data/" + expected);
  }
  // Every later name was found from what the first one read.
  EXPECT_EQ(counts.listings, after_first.listings);
  EXPECT_EQ(counts.folder_opens, after_first.folder_opens);
  EXPECT_EQ(counts.stats, after_first.stats);
  EXPECT_EQ(counts.current_directories, 1);

  // The data folder was listed once.
  const std::optional<FoundFolders> folder = HostFolderOf(tree, "G:\\RG\\DATA\\MESSAGE.");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->path, root + "/rg/data/");
  EXPECT_EQ(HostPathOf(tree, "G:\\RG\\DATA\\MULTNODE.DAT"), folder->path + "MULTNODE.DAT");
  EXPECT_EQ(counts.listings, after_first.listings);
}

// RENEGADE.DAT reaches the main folder as the current directory, an inferred
// drive by its path: one listing serves both.
TEST_F(HostFileNamesCalls, TheCurrentDirectoryIsListedOnceHoweverANameReachesIt) {
  MakeTree(root, {"drive_c/rg/renegade.dat", "drive_c/rg/data/multnode.dat"});
  ASSERT_EQ(chdir("drive_c/rg"), 0);
  *calls = CountingCalls();
  EXPECT_EQ(HostPathOf(tree, "RENEGADE.DAT"), "renegade.dat");
  EXPECT_EQ(HostPathOf(tree, "C:\\RG\\DATA\\MULTNODE.DAT"), root + "/drive_c/rg/data/multnode.dat");
  // rg, drive_c and data.
  EXPECT_EQ(counts.listings, 3);
}

TEST_F(HostFileNamesCalls, ExactNamesAndMappedDrivesNeedNoCurrentDirectory) {
  MakeTree(root, {"g/DATA/MULTNODE.DAT"});
  tree.mappings['G' - 'A'] = root + "/g";
  *calls = CountingCalls();
  EXPECT_EQ(HostPathOf(tree, "G:\\DATA\\MULTNODE.DAT"), root + "/g/DATA/MULTNODE.DAT");
  EXPECT_EQ(counts.current_directories, 0);
  // `/`, each folder of the mapping and DATA, each opened and looked at once.
  const int folders = static_cast<int>(std::count(root.begin(), root.end(), '/')) + 3;
  EXPECT_EQ(counts.folder_opens, folders);
  EXPECT_EQ(counts.stats, folders);
  EXPECT_EQ(counts.listings, 1);
}

// The host paths shown to people are from `/`, from the current directory
// asked once for the whole run, however many files and texts need it; when
// it cannot be told, they are the paths as reached, and it is not asked again.
TEST_F(HostFileNamesCalls, TheCurrentDirectoryIsAskedOnceARun) {
  MakeTree(root, {"data/message.1", "data/message.2"});
  const struct {
    const char* what;
    bool told;
  } cases[] = {{"told", true}, {"not told", false}};
  for (const auto& c : cases) {
    tree = HostTree();
    counts = {};
    *calls = CountingCalls();
    if (!c.told) {
      calls->getcwd = [](char*, std::size_t) -> char* {
        ++counts.current_directories;
        errno = EACCES;
        return nullptr;
      };
    }
    const std::string from = c.told ? root + "/" : "";
    for (const char* node : {"1", "2"}) {
      const HostFile file = OpenHostFile(tree, std::string("DATA\\MESSAGE.") + node,
                                         O_WRONLY | O_APPEND, FileUse::kMessage);
      EXPECT_GE(file.fd, 0) << c.what << ": " << file.why;
      if (file.fd >= 0) ::close(file.fd);
      EXPECT_EQ(file.host_path, from + "data/message." + node) << c.what;
    }
    EXPECT_EQ(AbsoluteHostPath(tree, "data/"), from + "data/") << c.what;
    EXPECT_EQ(AbsoluteHostPath(tree, "./data/"), c.told ? from + "data/" : "./data/") << c.what;
    EXPECT_EQ(AbsoluteHostPath(tree, "/srv/bbs/"), "/srv/bbs/") << c.what;
    EXPECT_EQ(counts.current_directories, 1) << c.what;
  }
}

// A call that fails, with the errno the test names.
template <int kErrno>
struct Failing {
  static int ListFolder(int, std::vector<std::string>*) {
    errno = kErrno;
    return -1;
  }
  // Every folder's open in a folder held: the walk's starts are made.
  static int OpenFolderIn(int folder, const char* path, int flags, mode_t mode) {
    if (folder == AT_FDCWD || (flags & O_PATH) == 0) {
      return RealSystemCalls().openat(folder, path, flags, mode);
    }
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
  const struct {
    const char* what;
    int (*list_folder)(int, std::vector<std::string>*);
  } ways[] = {{"ENOENT", Failing<ENOENT>::ListFolder},
              {"EACCES", Failing<EACCES>::ListFolder},
              {"EIO", Failing<EIO>::ListFolder},
              {"EMFILE", Failing<EMFILE>::ListFolder}};
  for (const auto& way : ways) {
    tree = HostTree();
    {
      ScopedSystemCalls failing;
      failing->list_folder = way.list_folder;
      EXPECT_EQ(HostPathOf(tree, "data/MESSAGE.1"), "data/MESSAGE.1") << way.what;
      EXPECT_EQ(HostPathOf(tree, "data/MESSAGE.2"), "data/MESSAGE.2") << way.what;
    }
    // The listing that failed is not tried again in the run.
    EXPECT_EQ(HostPathOf(tree, "data/MESSAGE.1"), "data/MESSAGE.1") << way.what;
  }
}

// One call fails with the case's errno; every other is made. The call is
// told by the folders it is made on, as their device and inode.
enum class Call { kNone, kOpen, kStatus, kListing };
struct InjectedFault {
  Call call = Call::kNone;
  // The folder held: opened in (kOpen), looked at once opened (kStatus),
  // listed (kListing).
  std::string folder;
  std::string name;  // the entry opened in it (kOpen)
  int error = 0;
};
InjectedFault injected;
std::pair<dev_t, ino_t> injected_folder{};  // of `injected.folder`

std::pair<dev_t, ino_t> IdOf(const struct stat& status) {
  return {status.st_dev, status.st_ino};
}

bool IsInjectedFolder(int fd) {
  struct stat status {};
  return RealSystemCalls().fstat(fd, &status) == 0 && IdOf(status) == injected_folder;
}

int OpenUnlessInjected(int folder, const char* path, int flags, mode_t mode) {
  if (injected.call == Call::kOpen && folder != AT_FDCWD && path == injected.name &&
      IsInjectedFolder(folder)) {
    errno = injected.error;
    return -1;
  }
  return RealSystemCalls().openat(folder, path, flags, mode);
}

int StatusUnlessInjected(int fd, struct stat* status) {
  if (injected.call == Call::kStatus && IsInjectedFolder(fd)) {
    errno = injected.error;
    return -1;
  }
  return RealSystemCalls().fstat(fd, status);
}

int ListUnlessInjected(int folder, std::vector<std::string>* names) {
  if (injected.call == Call::kListing && IsInjectedFolder(folder)) {
    names->clear();
    errno = injected.error;
    return -1;
  }
  return RealSystemCalls().list_folder(folder, names);
}

// Only "no such entry" and "not a folder" say a name is not there. Any other
// failure ends the search where it happened: the rest keeps its spelling, an
// inferred drive is the folder it was looked for in, and the open there
// reports that failure.
TEST_F(HostFileNamesCalls, ALookThatFailsOtherThanNotThereEndsTheSearch) {
  // From a/b, RG\DATA is looked for in a/b (which has only rg/), then in a.
  MakeTree(root, {"a/b/rg/", "a/RG/DATA/multnode.dat"});
  ASSERT_EQ(chdir("a/b"), 0);
  const std::string found = "@/a/RG/DATA/multnode.dat";
  const std::string ended = "@/a/b/RG/DATA/MULTNODE.DAT";
  const struct {
    const char* what;
    InjectedFault fault;
    std::optional<std::string> host;
    int open_error;  // of the open of the name
  } cases[] = {
      {"no fault", {}, found, 0},
      {"the exact folder: access denied", {Call::kOpen, "@/a/b", "RG", EACCES}, ended, EACCES},
      {"the exact folder: not a folder", {Call::kOpen, "@/a/b", "RG", ENOTDIR}, found, 0},
      {"the exact folder: an I/O error", {Call::kOpen, "@/a/b", "RG", EIO}, ended, EIO},
      {"the current directory's listing: gone", {Call::kListing, "@/a/b", "", ENOENT}, found, 0},
      {"the current directory's listing: access denied",
       {Call::kListing, "@/a/b", "", EACCES},
       ended,
       EACCES},
      {"the variant found: gone", {Call::kOpen, "@/a/b", "rg", ENOENT}, found, 0},
      // Named as it was found, the entry the run may not look into.
      {"the variant found: access denied",
       {Call::kOpen, "@/a/b", "rg", EACCES},
       "@/a/b/rg/DATA/MULTNODE.DAT",
       EACCES},
      {"the variant's status: an I/O error",
       {Call::kStatus, "@/a/b/rg", "", EIO},
       "@/a/b/rg/DATA/MULTNODE.DAT",
       EIO},
      // A folder held open cannot have vanished: its look tells nothing.
      {"the variant's status: not there",
       {Call::kStatus, "@/a/b/rg", "", ENOENT},
       "@/a/b/rg/DATA/MULTNODE.DAT",
       EIO},
      {"a folder under the variant: an I/O error",
       {Call::kOpen, "@/a/b/rg", "DATA", EIO},
       "@/a/b/rg/DATA/MULTNODE.DAT",
       EIO},
      {"the variant's listing: not a folder", {Call::kListing, "@/a/b/rg", "", ENOTDIR}, found, 0},
      {"the variant's listing: too many files open",
       {Call::kListing, "@/a/b/rg", "", EMFILE},
       "@/a/b/rg/DATA/MULTNODE.DAT",
       EMFILE},
      // The exact name is all there is in a folder that cannot be listed.
      {"the last part's folder: an I/O error",
       {Call::kListing, "@/a/RG/DATA", "", EIO},
       "@/a/RG/DATA/MULTNODE.DAT",
       ENOENT},
      // A folder above that cannot be looked at may hold the name: the
      // search ends there, and the open under it tells why.
      {"the way up: access denied",
       {Call::kOpen, "@/a/b", "..", EACCES},
       "@/a/RG/DATA/MULTNODE.DAT",
       EACCES},
  };
  calls->openat = OpenUnlessInjected;
  calls->fstat = StatusUnlessInjected;
  calls->list_folder = ListUnlessInjected;
  const std::string name = "G:\\RG\\DATA\\MULTNODE.DAT";
  for (const auto& c : cases) {
    injected = c.fault;
    struct stat status {};
    if (c.fault.call != Call::kNone) {
      ASSERT_EQ(::stat(InTemp(c.fault.folder, root).c_str(), &status), 0) << c.what;
    }
    injected_folder = IdOf(status);
    tree = HostTree();
    const std::optional<std::string> host = HostPathOf(tree, name);
    if (c.host) {
      EXPECT_EQ(host, InTemp(*c.host, root)) << c.what;
    } else {
      EXPECT_EQ(host, std::nullopt) << c.what;
    }
    tree = HostTree();
    const HostFile file = OpenHostFile(tree, name, O_RDONLY, FileUse::kData);
    EXPECT_EQ(file.error, c.open_error) << c.what << ": " << file.why;
    if (file.fd >= 0) ::close(file.fd);
  }
  injected = {};
}

TEST_F(HostFileNamesCalls, FolderOpensThatTellNothingLeaveNamesSpelled) {
  MakeTree(root, {"bbs/rg/data/multnode.dat"});
  ASSERT_EQ(chdir("bbs"), 0);
  const struct {
    const char* what;
    int (*openat)(int, const char*, int, mode_t);
    std::optional<std::string> drive_name;
  } cases[] = {
      // No folder is there to be found, above either: the drive is none.
      {"ENOENT", Failing<ENOENT>::OpenFolderIn, std::nullopt},
      {"ENOTDIR", Failing<ENOTDIR>::OpenFolderIn, std::nullopt},
      // The first look tells nothing: the drive is where it was made.
      {"EACCES", Failing<EACCES>::OpenFolderIn, root + "/bbs/RG/DATA/MULTNODE.DAT"},
      {"EIO", Failing<EIO>::OpenFolderIn, root + "/bbs/RG/DATA/MULTNODE.DAT"},
  };
  for (const auto& c : cases) {
    tree = HostTree();
    calls->openat = c.openat;
    EXPECT_EQ(HostPathOf(tree, "G:\\RG\\DATA\\MULTNODE.DAT"), c.drive_name) << c.what;
    EXPECT_EQ(HostPathOf(tree, "RG\\DATA\\MULTNODE.DAT"), "RG/DATA/MULTNODE.DAT") << c.what;
  }
}

// A drive is worked out by handles, going up from the current directory,
// so it is found when the current directory's path cannot be told; it is
// then named by `..` steps from there.
TEST_F(HostFileNamesCalls, WithoutTheCurrentDirectorysPathDrivesAreFoundByHandle) {
  MakeTree(root, {"DATA/MULTNODE.DAT", "bbs/rg/"});
  ASSERT_EQ(chdir("bbs/rg"), 0);
  tree.mappings['H' - 'A'] = root;
  calls->getcwd = Failing<ENOENT>::Getcwd;
  EXPECT_EQ(HostPathOf(tree, "G:\\DATA\\MULTNODE.DAT"), "../../DATA/MULTNODE.DAT");
  EXPECT_EQ(HostPathOf(tree, "C:\\RG\\MULTNODE.DAT"), "../rg/MULTNODE.DAT");
  EXPECT_EQ(HostPathOf(tree, "E:\\NOWHERE\\MULTNODE.DAT"), std::nullopt);
  EXPECT_EQ(HostPathOf(tree, "H:\\DATA\\MULTNODE.DAT"), root + "/DATA/MULTNODE.DAT");
  // Whether the current directory lies in the mapped drive cannot be told.
  EXPECT_EQ(HostPathOf(tree, "H:MULTNODE.DAT"), root + "/MULTNODE.DAT");
}

TEST_F(HostFileNamesCalls, TheInferredDriveIsKeptForTheRun) {
  MakeTree(root, {"a/RG/DATA/", "a/b/RG/DATA/"});
  ASSERT_EQ(chdir("a"), 0);
  const std::optional<std::string> first = HostPathOf(tree, "G:\\RG\\DATA\\MULTNODE.DAT");
  ASSERT_EQ(first, root + "/a/RG/DATA/MULTNODE.DAT");
  ASSERT_EQ(chdir("b"), 0);
  EXPECT_EQ(HostPathOf(tree, "G:\\RG\\DATA\\MESSAGE.1"), root + "/a/RG/DATA/MESSAGE.1");
  HostTree next_run;
  EXPECT_EQ(HostPathOf(next_run, "G:\\RG\\DATA\\MESSAGE.1"), root + "/a/b/RG/DATA/MESSAGE.1");
}

// A tree keeps what it found for the run; the next run's sees the change.
TEST_F(HostFileNamesCalls, ATreeKeepsWhatItFoundForTheRun) {
  MakeTree(root, {"g/DATA/multnode.dat", "bbs/"});
  ASSERT_EQ(chdir("bbs"), 0);
  tree.mappings['G' - 'A'] = root + "/g";
  EXPECT_EQ(HostPathOf(tree, "G:\\DATA\\MULTNODE.DAT"), root + "/g/DATA/multnode.dat");
  std::filesystem::rename(root + "/g/DATA/multnode.dat", root + "/g/DATA/Multnode.dat");
  // Still as first seen.
  EXPECT_EQ(HostPathOf(tree, "G:\\DATA\\MULTNODE.DAT"), root + "/g/DATA/multnode.dat");
  HostTree next_run;
  next_run.mappings = tree.mappings;
  EXPECT_EQ(HostPathOf(next_run, "G:\\DATA\\MULTNODE.DAT"), root + "/g/DATA/Multnode.dat");
}

// However a name spells its way to a folder, the folder is listed once: each
// `A` of `C:\A\A\...` is the link `a -> .`, so every step is the main
// folder again. As root the link is followed only because root alone may
// change the folder it stands in; once others may, it is refused.
std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST_F(HostFileNamesCalls, AFolderIsListedOnceHoweverItsPathIsSpelled) {
  for (int i = 0; i < 2000; ++i) MakeTree(root, {"entry" + std::to_string(i)});
  MakeTree(root, {"MULTNODE.DAT"});
  ASSERT_EQ(symlink(".", (root + "/a").c_str()), 0);
  std::string name = "C:\\";
  std::string host = root + "/";
  for (int i = 0; i < 39; ++i) {
    name += "A\\";
    host += "a/";
  }
  name += "MULTNODE.DAT";
  host += "MULTNODE.DAT";
  *calls = CountingCalls();
  EXPECT_EQ(HostPathOf(tree, name), host);
  const HostFile file = OpenHostFile(tree, name, O_RDONLY, FileUse::kData);
  EXPECT_GE(file.fd, 0) << file.why;
  if (file.fd >= 0) ::close(file.fd);
  EXPECT_EQ(counts.listings, 1);

  // More than 40 links in one name are a loop, as the kernel counts them.
  HostTree looping;
  const HostFile loop = OpenHostFile(looping, "C:\\" + Repeated("A\\", 41) + "MULTNODE.DAT",
                                     O_RDONLY, FileUse::kData);
  EXPECT_LT(loop.fd, 0);
  EXPECT_EQ(loop.error, ELOOP);

  if (geteuid() != 0) return;
  ASSERT_EQ(chmod(root.c_str(), 0775), 0);
  HostTree shared;
  const HostFile refused = OpenHostFile(shared, name, O_RDONLY, FileUse::kData);
  EXPECT_LT(refused.fd, 0);
  EXPECT_EQ(refused.error, ELOOP);
  EXPECT_EQ(refused.why, "a link, not followed where others may write");
}

// Runs `body` as nobody in a child process; the test fails with the child's
// failures.
void AsNobody(const std::function<void()>& body) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool switched = setgroups(0, nullptr) == 0 &&
                          setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                          setresuid(kNobody, kNobody, kNobody) == 0;
    EXPECT_TRUE(switched) << std::strerror(errno);
    if (switched) body();
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's checks failed";
}

// A folder on the path the run may not search is access denied (5), not a
// missing drive (2) nor a missing folder (3).
TEST_F(HostFileNamesCalls, AFolderTheRunMayNotSearchIsAccessDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a folder of root's alone";
  MakeTree(root, {"drive_c/rg/RENEGADE.DAT", "drive_c/rg/DATA/NODES/MULTNODE.DAT"});
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(chmod((root + "/drive_c/rg/DATA").c_str(), 0700), 0);
  ASSERT_EQ(chdir("drive_c/rg"), 0);
  const std::string name = "C:\\RG\\DATA\\NODES\\MULTNODE.DAT";
  AsNobody([&] {
    HostTree as_nobody;  // a run's own, started as nobody
    EXPECT_EQ(HostPathOf(as_nobody, name), root + "/drive_c/rg/DATA/NODES/MULTNODE.DAT");
    EXPECT_FALSE(IsFailurePending());
    RecordFile file{.name = name};
    HostTree fresh;
    OpenRecordFile(file, fresh);
    EXPECT_EQ(TakeFailure(), 5);
  });
}

}  // namespace
}  // namespace mirvak
