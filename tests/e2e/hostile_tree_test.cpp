// BBS trees laid out to mislead the program: names too long or holding a NUL,
// DOS's ".." climbing out of a drive, links and FIFOs and devices where the
// BBS's files should be, folders of another user, a roster of billions of
// bytes. Each run must end by itself on the road its tree calls for, touch no
// file it has no business with, and leave the files it creates to the user
// they belong to. Most trees only mean something to a run as root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/pty_harness.h"
#include "e2e/screen_rows.h"

namespace mirvak::e2e {
namespace {

namespace fs = std::filesystem;

using testing::kNodeRecordSize;

// The user and group of the BBS's node processes.
constexpr uid_t kBbsUser = 65534;
constexpr gid_t kBbsGroup = 65534;
// A group the BBS's user is not in, with no name in the group database.
constexpr gid_t kStrangerGroup = 4242;

// The most whole records whose byte size (4 GiB less 4) still fits in 32
// bits: far past the 255 records that are nodes.
constexpr off_t kHugeRosterRecords = 21'691'754;

const std::string kRecord = BroadcastRecord("[SO]", "Sysop", "hello");

// --- What a tree holds, before and after ---

struct Entry {
  char type = '?';  // f file, d folder, l link, p FIFO, o anything else
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  off_t size = 0;  // files only
  // A file's data regions by offset (a sparse file's holes left out); a
  // link's target at 0.
  std::map<off_t, std::string> data;
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// The regions of the file that hold data, read without following a link.
std::map<off_t, std::string> DataRegions(const std::string& path, off_t size) {
  std::map<off_t, std::string> regions;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "open(" << path << "): " << std::strerror(errno);
    return regions;
  }
  for (off_t at = 0; at < size;) {
    off_t start = lseek(fd, at, SEEK_DATA);
    if (start < 0 && errno == ENXIO) break;  // only a hole is left
    off_t end = size;
    if (start < 0) {
      start = at;  // a file system that cannot tell: all of it is data
    } else if (const off_t hole = lseek(fd, start, SEEK_HOLE); hole >= 0) {
      end = hole;
    }
    std::string bytes(static_cast<std::size_t>(end - start), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n =
          pread(fd, bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    regions[start] = std::move(bytes);
    at = end;
  }
  close(fd);
  return regions;
}

// Every entry under `root`, links and FIFOs as themselves.
Snapshot TakeSnapshot(const std::string& root) {
  Snapshot snapshot;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    const std::string path = it->path().string();
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      ADD_FAILURE() << "lstat(" << path << "): " << std::strerror(errno);
      continue;
    }
    Entry entry;
    entry.mode = status.st_mode & 07777;
    entry.owner = status.st_uid;
    entry.group = status.st_gid;
    if (S_ISREG(status.st_mode)) {
      entry.type = 'f';
      entry.size = status.st_size;
      entry.data = DataRegions(path, status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
      entry.type = 'd';
    } else if (S_ISLNK(status.st_mode)) {
      entry.type = 'l';
      std::error_code link_error;
      entry.data[0] = fs::read_symlink(path, link_error).string();
    } else {
      entry.type = S_ISFIFO(status.st_mode) ? 'p' : 'o';
    }
    // Lexically: fs::relative would resolve a link to its target's name.
    snapshot[it->path().lexically_relative(root).string()] = std::move(entry);
  }
  if (error) ADD_FAILURE() << "listing " << root << ": " << error.message();
  return snapshot;
}

std::string Describe(const Entry& entry) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(entry.mode));
  std::string out = std::string(1, entry.type) + " " + mode + " " + std::to_string(entry.owner) +
                    ":" + std::to_string(entry.group);
  if (entry.type == 'f') out += ", " + std::to_string(entry.size) + " bytes";
  for (const auto& [offset, bytes] : entry.data) {
    out += ", at " + std::to_string(offset) + " \"" + Printable(bytes.substr(0, 60)) +
           (bytes.size() > 60 ? "...\"" : "\"");
  }
  return out;
}

// A file the run is to create, holding the record of "hello".
struct Created {
  std::string path;
  bool bbs_users = false;  // the BBS's user's; otherwise whoever runs the tests
};

// Empty when `after` is `before` with exactly the `created` files added;
// otherwise every difference, one a line.
std::string Differences(const Snapshot& before, Snapshot after,
                        const std::vector<Created>& created) {
  std::string out;
  for (const Created& file : created) {
    const auto found = after.find(file.path);
    if (found == after.end()) {
      out += file.path + ": not created\n";
      continue;
    }
    Entry expected;
    expected.type = 'f';
    expected.mode = found->second.mode;  // whatever the umask left
    expected.owner = file.bbs_users ? kBbsUser : geteuid();
    expected.group = file.bbs_users ? kBbsGroup : getegid();
    expected.size = static_cast<off_t>(kRecord.size());
    expected.data[0] = kRecord;
    if (found->second != expected) {
      out += file.path + ": " + Describe(found->second) + "; expected " + Describe(expected) + "\n";
    }
    after.erase(found);
  }
  for (const auto& [path, entry] : before) {
    const auto found = after.find(path);
    if (found == after.end()) {
      out += path + ": gone (was " + Describe(entry) + ")\n";
    } else if (found->second != entry) {
      out += path + ": was " + Describe(entry) + ", now " + Describe(found->second) + "\n";
    }
  }
  for (const auto& [path, entry] : after) {
    if (before.count(path) == 0) out += path + ": made, " + Describe(entry) + "\n";
  }
  return out;
}

// --- Laying a tree out ---

// The calls a case lays its tree out with, each failing the test when the
// file system refuses.
class Layout {
 public:
  explicit Layout(const TempDirectory& directory) : directory_(directory) {}

  std::string PathOf(std::string_view name) const {
    return name.empty() ? directory_.path() : directory_.PathOf(name);
  }

  // The tree, and its main folder as the run's working directory.
  bool Tree(const BbsTree& tree) {
    main_folder = tree.main_folder;
    return MakeBbsTree(directory_, tree);
  }
  bool Write(std::string_view name, std::string_view bytes) const {
    return directory_.WriteFile(name, bytes);
  }
  bool Folder(std::string_view name) const { return directory_.MakeDirectory(name); }
  bool Mode(std::string_view name, mode_t mode) const {
    return Done(chmod(PathOf(name).c_str(), mode), "chmod", name);
  }
  // Of the entry itself, a link too.
  bool Owner(std::string_view name, uid_t user, gid_t group) const {
    return Done(lchown(PathOf(name).c_str(), user, group), "lchown", name);
  }
  // Of the folder and everything under it, following no link.
  bool OwnerOfAll(std::string_view folder, uid_t user, gid_t group) const {
    if (!Owner(folder, user, group)) return false;
    std::error_code error;
    for (fs::recursive_directory_iterator it(PathOf(folder), error), end; !error && it != end;
         it.increment(error)) {
      if (lchown(it->path().c_str(), user, group) != 0) {
        return Done(-1, "lchown", it->path().string());
      }
    }
    if (error) ADD_FAILURE() << "listing " << PathOf(folder) << ": " << error.message();
    return !error;
  }
  // `name`, whatever it was, becomes a link to `target`.
  bool Link(const std::string& target, std::string_view name) const {
    std::error_code ignored;
    fs::remove(PathOf(name), ignored);
    return Done(symlink(target.c_str(), PathOf(name).c_str()), "symlink", name);
  }
  // `name`, whatever it was, becomes a FIFO.
  bool Fifo(std::string_view name) const {
    std::error_code ignored;
    fs::remove(PathOf(name), ignored);
    return directory_.MakeFifo(name);
  }
  bool Size(std::string_view name, off_t size) const {
    return Done(truncate(PathOf(name).c_str(), size), "truncate", name);
  }
  // A file of root's that only root, or root and `group`, may read.
  bool RootsFile(std::string_view name, std::string_view bytes, mode_t mode, gid_t group = 0) {
    return Write(name, bytes) && Owner(name, 0, group) && Mode(name, mode);
  }

  std::string main_folder;  // relative to the folder; "" the folder itself

 private:
  static bool Done(int result, const char* call, std::string_view name) {
    if (result == 0) return true;
    ADD_FAILURE() << call << "(" << name << "): " << std::strerror(errno);
    return false;
  }

  const TempDirectory& directory_;
};

// A folder chain of exactly `length` characters, ending with '/'.
std::string FolderChainOf(std::size_t length) {
  std::string chain;
  char letter = 'a';
  while (chain.size() < length) {
    const std::size_t left = length - chain.size();
    // Each component short enough for any file system, and none of 1
    // character left over at the end.
    const std::size_t component = left > 200 ? 100 : left - 1;
    chain += std::string(component, letter++) + "/";
  }
  return chain;
}

// --- The cases ---

enum class Road {
  kFailureReport,   // nothing drawn; the report on standard error
  kNotFoundScreen,  // RENEGADE.DAT
  kBlankScreen,     // MULTNODE.DAT
  kDelivered,       // the broadcast screen and "(Message sent)"
  kUnableToModify,  // ... and "Unable to Modify MESSAGE.<n>!!" under it
};

struct HostileCase {
  const char* name;
  bool needs_root = false;
  std::function<bool(Layout&)> lay_out;
  Road road = Road::kDelivered;
  int exit_status = 0;
  // The broadcast screen's "Active nodes : <active> of <total> node(s)".
  std::string active{};
  std::string total{};
  int unable_node = 0;             // kUnableToModify
  std::vector<Created> created{};  // every file the run makes
  // Text that must not reach the terminal (nor a file: the snapshot would
  // show the file).
  std::vector<std::string> never{};
  // Every road but kDelivered: the plain line on standard error after
  // "mirvak: ", with each @ standing for the test's folder.
  std::string explained{};
};

void PrintTo(const HostileCase& c, std::ostream* out) {
  *out << c.name;
}

// Nodes 1 and 2 active, the data folder root's and writable by others, and
// MESSAGE.1 a link, of `link_owner`'s, to a file of root's alone.
std::function<bool(Layout&)> LinkInAFolderOthersMayWrite(mode_t mode, gid_t group,
                                                         uid_t link_owner = kBbsUser) {
  return [mode, group, link_owner](Layout& t) {
    return t.Tree({.markers = {1, 1}}) && t.Owner("data", 0, group) && t.Mode("data", mode) &&
           t.RootsFile("secret", "root's own", 0600) &&
           t.Link(t.PathOf("secret"), "data/MESSAGE.1") &&
           t.Owner("data/MESSAGE.1", link_owner, link_owner == 0 ? 0 : kBbsGroup);
  };
}

// The data folder is the BBS's user's, in a group the user is not in, and
// MESSAGE.1 a link to a file that group may write.
bool LinkToAFileOfTheFoldersGroup(Layout& t, std::vector<unsigned> markers) {
  return t.Tree({.markers = std::move(markers)}) && t.Owner("data", kBbsUser, kStrangerGroup) &&
         t.Mode("data", 0775) &&
         t.RootsFile("group.dat", "the group's own", 0660, kStrangerGroup) &&
         t.Link(t.PathOf("group.dat"), "data/MESSAGE.1") &&
         t.Owner("data/MESSAGE.1", kBbsUser, kStrangerGroup);
}

std::vector<HostileCase> Cases() {
  return {
      // Cut at 255, both names would be DataPath itself: the roster.
      {.name = "DataPathOf255NamingTheRosterItself",
       .lay_out =
           [](Layout& t) {
             const std::string folders = FolderChainOf(243);
             return t.Tree({.markers = {1, 1},
                            .data_path = folders + "MULTNODE.DAT",
                            .data_folder = folders.substr(0, folders.size() - 1)});
           },
       .road = Road::kBlankScreen,
       .exit_status = 50,
       .explained = FolderChainOf(243) + "MULTNODE.DATMULTNODE.DAT: File name too long"},
      // Cut at 255, the roster's name would be <folders>/MULTNODE, a roster
      // too, and node 1's <folders>/MESSAGE.
      {.name = "DataPathOf247WhoseCutRosterNameExists",
       .lay_out =
           [](Layout& t) {
             const std::string folders = FolderChainOf(247);
             return t.Tree({.markers = {1, 1},
                            .data_path = folders,
                            .data_folder = folders.substr(0, folders.size() - 1)}) &&
                    t.Write(folders + "MULTNODE", Roster({1, 1}));
           },
       .road = Road::kBlankScreen,
       .exit_status = 50,
       .explained = FolderChainOf(247) + "MULTNODE.DAT: File name too long"},
      // Up to the NUL the roster's name would be data/MULTNODE.DAT, and so
      // would every message file's.
      {.name = "DataPathHoldingANul",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .data_path = std::string("data/MULTNODE.DAT\0", 18),
                            .data_folder = "data"});
           },
       .road = Road::kBlankScreen,
       .exit_status = 2,
       .explained = "data/MULTNODE.DAT\\x00MULTNODE.DAT: the name holds a NUL byte"},
      {.name = "DotDotAtTheRootOfAMappedDrive",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .main_folder = "bbs",
                            .data_path = "C:\\..\\outside\\",
                            .data_folder = "drive/outside"}) &&
                    t.Write("bbs/mirvak.cfg",
                            "Sysop\r\n[SO]\r\nC: " + t.PathOf("drive") + "\r\n") &&
                    t.Folder("outside") && t.Write("outside/MULTNODE.DAT", Roster({1, 1}));
           },
       .active = "2",
       .total = "2",
       .created = {{"drive/outside/MESSAGE.1"}, {"drive/outside/MESSAGE.2"}}},
      {.name = "DotDotAboveTheRootOfAnInferredDrive",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .main_folder = "drive_c/rg",
                            .data_path = "C:\\RG\\..\\..\\outside\\",
                            .data_folder = "drive_c/outside"}) &&
                    t.Folder("outside") && t.Write("outside/MULTNODE.DAT", Roster({1, 1}));
           },
       .active = "2",
       .total = "2",
       .created = {{"drive_c/outside/MESSAGE.1"}, {"drive_c/outside/MESSAGE.2"}}},
      // A folder of root's alone on DataPath's way, which the run (as the
      // main folder's owner) may not search: access denied, not a drive
      // that is nowhere.
      {.name = "DataFolderInAFolderTheUserMayNotSearch",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .main_folder = "drive_c/rg",
                            .data_path = "C:\\RG\\DATA\\NODES\\",
                            .data_folder = "drive_c/rg/DATA/NODES"}) &&
                    t.OwnerOfAll("drive_c/rg", kBbsUser, kBbsGroup) &&
                    t.Owner("drive_c/rg/DATA", 0, 0) && t.Mode("drive_c/rg/DATA", 0700);
           },
       .road = Road::kBlankScreen,
       .exit_status = 5,
       .explained = "C:\\RG\\DATA\\NODES\\MULTNODE.DAT (@/drive_c/rg/DATA/NODES/MULTNODE.DAT): "
                    "Permission denied"},
      // Run as the folder's user from the start, the link reaches nothing.
      {.name = "ConfigLinkedToAFileOnlyRootMayRead",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.main_folder = "bbs", .data_folder = "bbs/data"}) &&
                    t.RootsFile("secret.cfg", "|15Hidden Sysop\r\n[LEAKED]\r\n", 0600) &&
                    t.Link(t.PathOf("secret.cfg"), "bbs/mirvak.cfg") &&
                    t.OwnerOfAll("bbs", kBbsUser, kBbsGroup);
           },
       .road = Road::kFailureReport,
       .exit_status = 5,
       .never = {"Hidden", "LEAKED"},
       .explained = "@/bbs/mirvak.cfg: Permission denied"},
      {.name = "DataLinkedToAFolderOfRoots",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .main_folder = "bbs",
                            .data_path = "DATA/",
                            .data_folder = "roots"}) &&
                    t.Mode("roots", 0755) && t.Mode("roots/MULTNODE.DAT", 0644) &&
                    t.Link(t.PathOf("roots"), "bbs/DATA") &&
                    t.OwnerOfAll("bbs", kBbsUser, kBbsGroup);
           },
       .road = Road::kBlankScreen,
       .exit_status = 5,
       .explained = "DATA/MULTNODE.DAT (@/bbs/DATA/MULTNODE.DAT): Permission denied"},
      {.name = "DataPathOfAFolderOfRootsWithAnOpenRoster",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .main_folder = "bbs",
                            .data_path = t.PathOf("roots") + "/",
                            .data_folder = "roots"}) &&
                    t.Mode("roots", 0755) && t.Mode("roots/MULTNODE.DAT", 0666) &&
                    t.OwnerOfAll("bbs", kBbsUser, kBbsGroup);
           },
       .road = Road::kUnableToModify,
       .exit_status = 5,
       .active = "2",
       .total = "2",
       .unable_node = 1,
       .explained = "@/roots/MESSAGE.1: Permission denied"},
      {.name = "MessageLinkInARootFolderAllMayWrite",
       .needs_root = true,
       .lay_out = LinkInAFolderOthersMayWrite(0777, 0),
       .road = Road::kUnableToModify,
       .exit_status = 3,
       .active = "2",
       .total = "2",
       .unable_node = 1,
       .explained =
           "data/MESSAGE.1 (@/data/MESSAGE.1): a link, not followed where others may write"},
      // In a sticky folder all may write, the kernel refuses an O_CREAT open
      // of a link that is neither the folder owner's nor the opener's with
      // EACCES, before O_NOFOLLOW is looked at.
      {.name = "MessageLinkOfTheUserInAStickyRootFolderAllMayWrite",
       .needs_root = true,
       .lay_out = LinkInAFolderOthersMayWrite(01777, 0),
       .road = Road::kUnableToModify,
       .exit_status = 5,
       .active = "2",
       .total = "2",
       .unable_node = 1,
       .explained = "data/MESSAGE.1 (@/data/MESSAGE.1): Permission denied"},
      // A link of the folder's owner gets past that rule, and a link root
      // would follow there is refused all the same.
      {.name = "MessageLinkOfRootsInAStickyRootFolderAllMayWrite",
       .needs_root = true,
       .lay_out = LinkInAFolderOthersMayWrite(01777, 0, 0),
       .road = Road::kUnableToModify,
       .exit_status = 3,
       .active = "2",
       .total = "2",
       .unable_node = 1,
       .explained =
           "data/MESSAGE.1 (@/data/MESSAGE.1): a link, not followed where others may write"},
      {.name = "MessageLinkInARootFolderItsGroupMayWrite",
       .needs_root = true,
       .lay_out = LinkInAFolderOthersMayWrite(0775, kBbsGroup),
       .road = Road::kUnableToModify,
       .exit_status = 3,
       .active = "2",
       .total = "2",
       .unable_node = 1,
       .explained =
           "data/MESSAGE.1 (@/data/MESSAGE.1): a link, not followed where others may write"},
      // The walk has the user's own groups, not the folder's: the link's
      // file stays out of reach, and node 2 after it gets nothing.
      {.name = "MessageLinkToAFileOfTheFoldersGroup",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return LinkToAFileOfTheFoldersGroup(t, {1, 1});
           },
       .road = Road::kUnableToModify,
       .exit_status = 5,
       .active = "2",
       .total = "2",
       .unable_node = 1,
       .explained = "data/MESSAGE.1 (@/data/MESSAGE.1): Permission denied"},
      // The same folder: a file the walk creates there is the user's, in the
      // user's own group.
      {.name = "NewMessageFileInAFolderOfAnotherGroup",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return LinkToAFileOfTheFoldersGroup(t, {0, 1});
           },
       .active = "1",
       .total = "2",
       .created = {{"data/MESSAGE.2", true}}},
      {.name = "ConfigAFifo",
       .lay_out = [](Layout& t) { return t.Tree({}) && t.Fifo("mirvak.cfg"); },
       .road = Road::kFailureReport,
       .exit_status = 5,
       .explained = "@/mirvak.cfg: a FIFO, not a regular file"},
      {.name = "ConfigLinkedToDevZero",
       .lay_out = [](Layout& t) { return t.Tree({}) && t.Link("/dev/zero", "mirvak.cfg"); },
       .road = Road::kFailureReport,
       .exit_status = 5,
       .explained = "@/mirvak.cfg: a device, not a regular file"},
      {.name = "RosterLinkedToDevZero",
       .lay_out = [](Layout& t) { return t.Tree({}) && t.Link("/dev/zero", "data/MULTNODE.DAT"); },
       .road = Road::kBlankScreen,
       .exit_status = 5,
       .explained = "data/MULTNODE.DAT (@/data/MULTNODE.DAT): a device, not a regular file"},
      {.name = "RosterLinkedToDevUrandom",
       .lay_out =
           [](Layout& t) { return t.Tree({}) && t.Link("/dev/urandom", "data/MULTNODE.DAT"); },
       .road = Road::kBlankScreen,
       .exit_status = 5,
       .explained = "data/MULTNODE.DAT (@/data/MULTNODE.DAT): a device, not a regular file"},
      {.name = "RenegadeDatLinkedToTheTerminal",
       .lay_out = [](Layout& t) { return t.Tree({}) && t.Link("/dev/tty", "RENEGADE.DAT"); },
       .road = Road::kNotFoundScreen,
       .exit_status = 5,
       .explained = "RENEGADE.DAT (@/RENEGADE.DAT): a device, not a regular file"},
      {.name = "SparseRosterOf4GiB",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1}}) &&
                    t.Size("data/MULTNODE.DAT",
                           kHugeRosterRecords * static_cast<off_t>(kNodeRecordSize));
           },
       .active = "1",
       .total = std::to_string(kHugeRosterRecords),
       .created = {{"data/MESSAGE.1"}}},
      {.name = "MessageFileAFifoWithoutReader",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1}}) && t.Fifo("data/MESSAGE.1");
           },
       .road = Road::kUnableToModify,
       .exit_status = 21,
       .active = "2",
       .total = "2",
       .unable_node = 1,
       .explained = "data/MESSAGE.1 (@/data/MESSAGE.1): No such device or address"},
      // A BBS wholly the user's: the whole run is the user's.
      {.name = "TreeOfTheBbsUsersOwn",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree(
                        {.markers = {1, 0, 1}, .main_folder = "bbs", .data_folder = "bbs/data"}) &&
                    t.OwnerOfAll("bbs", kBbsUser, kBbsGroup);
           },
       .active = "2",
       .total = "3",
       .created = {{"bbs/data/MESSAGE.1", true}, {"bbs/data/MESSAGE.3", true}}},
      // RENEGADE.DAT the user's in a main folder of root's: the run is the
      // user's from there on, so its file in a folder of root's that all
      // may write is the user's too, not root's.
      {.name = "RenegadeDatOfTheBbsUserInAFolderOfRoots",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1}}) && t.Mode("data", 0777) &&
                    t.Owner("RENEGADE.DAT", kBbsUser, kBbsGroup) &&
                    t.Owner("data/MULTNODE.DAT", kBbsUser, kBbsGroup);
           },
       .active = "1",
       .total = "1",
       .created = {{"data/MESSAGE.1", true}}},
  };
}

// --- The runs ---

class HostileTree : public ::testing::TestWithParam<HostileCase> {
 protected:
  void SetUp() override {
    if (GetParam().needs_root && geteuid() != 0) GTEST_SKIP() << "needs root";
    // mkdtemp's folder is its maker's alone; the BBS's user must reach its own.
    ASSERT_EQ(chmod(directory_.path().c_str(), 0755), 0) << std::strerror(errno);
  }

  TempDirectory directory_;
};

Runs ActiveNodesRow(const std::string& active, const std::string& total) {
  return {{"-", 8},     {"-", 3},    {"< ", 11},  {"Active nodes : ", 3},
          {active, 11}, {" of ", 3}, {total, 11}, {" node(s)", 3}};
}

TEST_P(HostileTree, EndsOnItsRoadAndTouchesOnlyItsFiles) {
  const HostileCase& c = GetParam();
  Layout layout(directory_);
  ASSERT_TRUE(c.lay_out(layout));
  const Snapshot before = TakeSnapshot(directory_.path());

  RunOptions options = OptionsIn(directory_);
  options.working_directory = layout.PathOf(layout.main_folder);
  Session session;
  ASSERT_TRUE(session.Start(options));
  // Whatever the tree, a run that gets to the field gets the message, so
  // that a wrong road shows in the files too.
  const bool at_field = session.WaitUntil(FieldIsWaiting) && session.WaitUntilIdle();
  if (at_field) session.Type("hello\r");
  const Result result = session.Finish();
  const TerminalScreen& screen = session.screen();
  const bool broadcast_road = c.road == Road::kDelivered || c.road == Road::kUnableToModify;
  const std::string explained = std::regex_replace(c.explained, std::regex("@"), directory_.path());

  EXPECT_FALSE(result.timed_out) << session.Dump();
  EXPECT_EQ(at_field, broadcast_road) << session.Dump();
  switch (c.road) {
    case Road::kFailureReport:
      EXPECT_TRUE(ReportIsFollowedBy(result.standard_error, c.exit_status, explained))
          << "standard error: \"" << Printable(result.standard_error) << "\"";
      EXPECT_TRUE(result.exited && result.exit_status == c.exit_status) << DescribeEnd(result);
      EXPECT_TRUE(result.modes_restored) << result.modes_difference;
      EXPECT_TRUE(screen.AllBlank()) << session.Dump();
      break;
    case Road::kNotFoundScreen:
      EXPECT_TRUE(RowShows(screen, 1, BannerRow()));
      EXPECT_TRUE(RowShows(screen, 2, RuleRow()));
      EXPECT_TRUE(
          RowShows(screen, 3, {{"RENEGADE.DAT ", 4}, {"not found. Read the dam docs.", 15}}))
          << session.Dump();
      EXPECT_TRUE(RowsBlankFrom(screen, 4));
      ExpectCleanEnd(result, c.exit_status, explained);
      break;
    case Road::kBlankScreen:
      EXPECT_TRUE(screen.AllBlank()) << session.Dump();
      ExpectCleanEnd(result, c.exit_status, explained);
      break;
    case Road::kDelivered:
    case Road::kUnableToModify:
      EXPECT_TRUE(RowShows(screen, 3, ActiveNodesRow(c.active, c.total))) << session.Dump();
      EXPECT_TRUE(RowShows(screen, 9, ConfirmationRow())) << session.Dump();
      if (c.road == Road::kUnableToModify) {
        EXPECT_TRUE(RowShows(
            screen, 10, {{"Unable to Modify MESSAGE." + std::to_string(c.unable_node) + "!!", 1}}))
            << session.Dump();
        EXPECT_TRUE(RowsBlankFrom(screen, 11));
      } else {
        EXPECT_TRUE(RowsBlankFrom(screen, 10)) << session.Dump();
      }
      ExpectCleanEnd(result, c.exit_status, explained);
      break;
  }
  for (const std::string& text : c.never) {
    EXPECT_EQ(result.output_bytes.find(text), std::string::npos) << text << " reached the terminal";
    EXPECT_EQ(screen.Dump().find(text), std::string::npos) << text << " is on the screen";
    EXPECT_EQ(result.standard_error.find(text), std::string::npos) << text << " in the report";
  }
  // The roster, RENEGADE.DAT and every file of root's as they were; only the
  // expected message files made, each with the record, each its user's.
  EXPECT_EQ(Differences(before, TakeSnapshot(directory_.path()), c.created), "");
}

INSTANTIATE_TEST_SUITE_P(Trees, HostileTree, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvak::e2e
