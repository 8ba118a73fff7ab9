// BBS trees laid out to mislead the program: names too long or holding a NUL,
// DOS's ".." climbing out of a drive, links and FIFOs and devices where the
// BBS's files should be, folders of another user, a roster of billions of
// bytes. Each run must end by itself on the road its tree calls for, touch no
// file it has no business with, and leave the files it creates to the user
// they belong to. Most trees only mean something to a run as root.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

namespace fs = std::filesystem;

using testing::kNodeRecordSize;

// The user and group of the BBS's node processes.
constexpr uid_t kBbsUser = 65534;
constexpr gid_t kBbsGroup = 65534;
// A group the BBS's user is not in, with no name in the group database.
constexpr gid_t kStrangerGroup = 4242;
// A user the user database does not know, who is not the BBS's.
constexpr uid_t kOtherUser = 4243;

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

// A file the run is to create, holding the record of "hello", with the
// permission bits of the roster beside it whatever the umask.
struct Created {
  std::string path;
  bool bbs_users = false;  // the BBS's user's; otherwise whoever runs the tests
  // Its group, when not its owner's own: a setgid folder's.
  std::optional<gid_t> group{};
};

// The read and write bits of the roster in the folder of `path`, as the
// snapshot before the run holds them.
mode_t RosterModeBeside(const Snapshot& before, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const auto roster = before.find(folder + "MULTNODE.DAT");
  if (roster == before.end()) {
    ADD_FAILURE() << "no roster beside " << path;
    return 0;
  }
  return roster->second.mode & 0666;
}

// Empty when `after` is `before` with exactly the `created` files added and
// the record appended to the `appended` ones; otherwise every difference,
// one a line.
std::string Differences(Snapshot before, Snapshot after, const std::vector<Created>& created,
                        const std::vector<std::string>& appended = {}) {
  std::string out;
  for (const std::string& path : appended) {
    const auto found = before.find(path);
    if (found == before.end() || found->second.type != 'f') {
      out += path + ": no file to append to\n";
      continue;
    }
    Entry& entry = found->second;
    entry.size += static_cast<off_t>(kRecord.size());
    entry.data[0] += kRecord;
  }
  for (const Created& file : created) {
    const auto found = after.find(file.path);
    if (found == after.end()) {
      out += file.path + ": not created\n";
      continue;
    }
    Entry expected;
    expected.type = 'f';
    expected.mode = RosterModeBeside(before, file.path);
    expected.owner = file.bbs_users ? kBbsUser : geteuid();
    expected.group = file.group.value_or(file.bbs_users ? kBbsGroup : getegid());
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
  bool Remove(std::string_view name) const {
    return Done(unlink(PathOf(name).c_str()), "unlink", name);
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
  // kUnableToModify: the nodes whose "Unable to Modify" line the screen
  // shows, in order; the walk goes on past each.
  std::vector<int> unable{};
  std::vector<Created> created{};       // every file the run makes
  std::vector<std::string> appended{};  // files that exist and get the record
  // Text that must not reach the terminal (nor a file: the snapshot would
  // show the file).
  std::vector<std::string> never{};
  // Every road but kDelivered: the plain line on standard error after
  // "mirvak: ", with each @ standing for the test's folder.
  std::string explained{};
  mode_t umask = 022;  // the run's, as a cron job or a sysop's shell leaves it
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

// The data folder and its roster are the BBS's user's, in a group the user
// is not in, and MESSAGE.1 a link to a file that group may write.
bool LinkToAFileOfTheFoldersGroup(Layout& t, std::vector<unsigned> markers) {
  return t.Tree({.markers = std::move(markers)}) && t.Owner("data", kBbsUser, kStrangerGroup) &&
         t.Owner("data/MULTNODE.DAT", kBbsUser, kStrangerGroup) && t.Mode("data", 0775) &&
         t.RootsFile("group.dat", "the group's own", 0660, kStrangerGroup) &&
         t.Link(t.PathOf("group.dat"), "data/MESSAGE.1") &&
         t.Owner("data/MESSAGE.1", kBbsUser, kStrangerGroup);
}

// How a run as root refuses a file of root's that others may write, whose
// contents decide where the run writes.
constexpr char kRefusedText[] =
    "root's, but others may write to it, so it could send root's writes anywhere; run mirvak as "
    "the BBS's user, or give the file to that user";

// A sender's name holding escape sequences: a window title, a setting
// report request, a cursor position request and the alternate screen.
const std::string kEscapingName = "\x1b]0;owned\x07\x1bP$q\"p\x1b\\\x1b[6n\x1b[?1049hSysop";

// `name` becomes a second hard link to `file`, as a user could make one
// where protected_hardlinks is off.
bool HardLink(const Layout& t, std::string_view file, std::string_view name) {
  if (link(t.PathOf(file).c_str(), t.PathOf(name).c_str()) == 0) return true;
  ADD_FAILURE() << "link(" << file << ", " << name << "): " << std::strerror(errno);
  return false;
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
       .unable = {1, 2},
       .explained = "not reached: node 1 (@/roots/MESSAGE.1: Permission denied), node 2 "
                    "(@/roots/MESSAGE.2: Permission denied)"},
      {.name = "MessageLinkInARootFolderAllMayWrite",
       .needs_root = true,
       .lay_out = LinkInAFolderOthersMayWrite(0777, 0),
       .road = Road::kUnableToModify,
       .exit_status = 3,
       .active = "2",
       .total = "2",
       .unable = {1},
       .created = {{"data/MESSAGE.2"}},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): a link, not followed "
                    "where others may write)"},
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
       .unable = {1},
       .created = {{"data/MESSAGE.2"}},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): Permission denied)"},
      // A link of the folder's owner gets past that rule, and a link root
      // would follow there is refused all the same.
      {.name = "MessageLinkOfRootsInAStickyRootFolderAllMayWrite",
       .needs_root = true,
       .lay_out = LinkInAFolderOthersMayWrite(01777, 0, 0),
       .road = Road::kUnableToModify,
       .exit_status = 3,
       .active = "2",
       .total = "2",
       .unable = {1},
       .created = {{"data/MESSAGE.2"}},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): a link, not followed "
                    "where others may write)"},
      {.name = "MessageLinkInARootFolderItsGroupMayWrite",
       .needs_root = true,
       .lay_out = LinkInAFolderOthersMayWrite(0775, kBbsGroup),
       .road = Road::kUnableToModify,
       .exit_status = 3,
       .active = "2",
       .total = "2",
       .unable = {1},
       .created = {{"data/MESSAGE.2"}},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): a link, not followed "
                    "where others may write)"},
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
       .unable = {1},
       .created = {{"data/MESSAGE.2", true}},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): Permission denied)"},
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
       .unable = {1},
       .created = {{"data/MESSAGE.2"}},
       .explained =
           "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): No such device or address)"},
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
      // --- As root, the BBS's user for good, decided from what was opened ---
      // Everything the run reads is root's, but the way to the data folder
      // passes a folder of the user's, who has put a link to a folder only
      // root may enter in its place: the run is the user from that folder on.
      {.name = "DataPathThroughAUsersFolderLinkedToRootsOwn",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 0, 1},
                            .data_path = t.PathOf("x/home/data") + "/",
                            .data_folder = "secret"}) &&
                    t.Mode("secret", 0700) && t.Folder("x/home") &&
                    t.Owner("x/home", kBbsUser, kBbsGroup) &&
                    t.Link(t.PathOf("secret"), "x/home/data") &&
                    t.Owner("x/home/data", kBbsUser, kBbsGroup);
           },
       .road = Road::kBlankScreen,
       .exit_status = 5,
       .explained = "@/x/home/data/MULTNODE.DAT: Permission denied"},
      // A worked-out drive is gone up to by handle from the main folder, not
      // formed from the current directory's name: the user who owns the
      // drive's folder renamed RG (the run's main folder, root's) and put a
      // link to a folder only root may enter in its place.
      {.name = "WorkedOutDriveOfTheUserWhoseMainFolderWasSwapped",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .main_folder = "drive/RG.old",
                            .data_path = "C:\\RG\\DATA\\",
                            .data_folder = "drive/RG.old/DATA"}) &&
                    t.Folder("secret/DATA") &&
                    t.Write("secret/DATA/MULTNODE.DAT", Roster({1, 1})) && t.Mode("secret", 0700) &&
                    t.Link(t.PathOf("secret"), "drive/RG") &&
                    t.Owner("drive", kBbsUser, kBbsGroup) &&
                    t.Owner("drive/RG", kBbsUser, kBbsGroup);
           },
       .road = Road::kBlankScreen,
       .exit_status = 5,
       .explained = "C:\\RG\\DATA\\MULTNODE.DAT (@/drive/RG/DATA/MULTNODE.DAT): Permission denied"},
      // RENEGADE.DAT of root's that the BBS's group may write: whoever is in
      // it could point DataPath anywhere, so a run as root takes it from no
      // one.
      {.name = "RenegadeDatOfRootsThatItsGroupMayWrite",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1}}) && t.Owner("RENEGADE.DAT", 0, kBbsGroup) &&
                    t.Mode("RENEGADE.DAT", 0664);
           },
       .road = Road::kNotFoundScreen,
       .exit_status = 5,
       .explained = "RENEGADE.DAT (@/RENEGADE.DAT): " + std::string(kRefusedText)},
      // mirvak.cfg's mapping lines decide the data folder as well.
      {.name = "ConfigOfRootsThatOthersMayWrite",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1}}) && t.Mode("mirvak.cfg", 0666);
           },
       .road = Road::kFailureReport,
       .exit_status = 5,
       .explained = "@/mirvak.cfg: " + std::string(kRefusedText)},
      // The BBS's user controls the main folder and links MESSAGE.1 to the
      // terminal; mirvak.cfg's name holds escape sequences: a title, report
      // requests whose answers a shell would read as typed, the alternate
      // screen. None of it may reach the terminal raw.
      {.name = "MessageLinkedToTheTerminalWithEscapesInTheName",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.sender_name = kEscapingName,
                            .markers = {1},
                            .main_folder = "bbs",
                            .data_folder = "bbs/data"}) &&
                    t.Link("/dev/tty", "bbs/data/MESSAGE.1") &&
                    t.OwnerOfAll("bbs", kBbsUser, kBbsGroup);
           },
       .road = Road::kUnableToModify,
       .exit_status = 5,
       .active = "1",
       .total = "1",
       .unable = {1},
       .never = {"\x1b]0;", "\x1bP$q", "\x1b[6n", "\x1b[?1049h", "|15Mirvak/2"},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/bbs/data/MESSAGE.1): a device, not a "
                    "regular file)"},
      // With protected_hardlinks off a member of the group can link a file
      // of root's into a folder of root's the group may write; planted here
      // by root, who stands for them.
      {.name = "MessageHardLinkedToRootsFileInAFolderItsGroupMayWrite",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1}}) && t.Owner("data", 0, kBbsGroup) &&
                    t.Mode("data", 0775) && t.RootsFile("secret", "root's own", 0600) &&
                    HardLink(t, "secret", "data/MESSAGE.1");
           },
       .road = Road::kUnableToModify,
       .exit_status = 5,
       .active = "2",
       .total = "2",
       .unable = {1},
       .created = {{"data/MESSAGE.2"}},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): a file with more than "
                    "one link, not "
                    "taken where others may write)"},
      // The same with a file of another user's: a second link names no user,
      // so the run does not become that user to append to it.
      {.name = "MessageHardLinkedToAnotherUsersFileInAFolderItsGroupMayWrite",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1}}) && t.Owner("data", 0, kBbsGroup) &&
                    t.Mode("data", 0775) && t.Write("victim", "another user's own") &&
                    t.Owner("victim", kOtherUser, kStrangerGroup) && t.Mode("victim", 0600) &&
                    HardLink(t, "victim", "data/MESSAGE.1");
           },
       .road = Road::kUnableToModify,
       .exit_status = 5,
       .active = "2",
       .total = "2",
       .unable = {1},
       .created = {{"data/MESSAGE.2"}},
       .explained = "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): a file with more than "
                    "one link, not taken where others may write)"},
      {.name = "ConfigHardLinkedToRootsFileInAMainFolderItsGroupMayWrite",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.main_folder = "bbs", .data_folder = "bbs/data"}) &&
                    t.Owner("bbs", 0, kBbsGroup) && t.Mode("bbs", 0775) &&
                    t.RootsFile("secret.cfg", "|15Hidden Sysop\r\n[LEAKED]\r\n", 0600) &&
                    t.Remove("bbs/mirvak.cfg") && HardLink(t, "secret.cfg", "bbs/mirvak.cfg");
           },
       .road = Road::kFailureReport,
       .exit_status = 5,
       .never = {"Hidden", "LEAKED"},
       .explained =
           "@/bbs/mirvak.cfg: a file with more than one link, not taken where others may write"},
      // The files a run creates fit the BBS: the roster's read and write
      // bits whatever the umask, and the BBS's user's wherever the run is
      // theirs.
      {.name = "NewMessageFileInARootFolderOfTheBbsGroup",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1}}) && t.Owner("data", 0, kBbsGroup) &&
                    t.Mode("data", 0775) && t.Owner("data/MULTNODE.DAT", 0, kBbsGroup) &&
                    t.Mode("data/MULTNODE.DAT", 0664);
           },
       .active = "1",
       .total = "1",
       .created = {{"data/MESSAGE.1"}}},
      {.name = "NewMessageFileInASetgidRootFolderUnderUmask077",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1}}) && t.Owner("data", 0, kBbsGroup) &&
                    t.Mode("data", 02775) && t.Owner("data/MULTNODE.DAT", 0, kBbsGroup) &&
                    t.Mode("data/MULTNODE.DAT", 0664);
           },
       .active = "1",
       .total = "1",
       .created = {{"data/MESSAGE.1", false, kBbsGroup}},
       .umask = 077},
      // The roster is the user's: the run becomes the user there, in a data
      // folder of root's that the BBS's group may write.
      {.name = "NewMessageFileBesideARosterOfTheBbsUser",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1}}) && t.Owner("data", 0, kBbsGroup) &&
                    t.Mode("data", 02775) && t.Owner("data/MULTNODE.DAT", kBbsUser, kBbsGroup) &&
                    t.Mode("data/MULTNODE.DAT", 0664);
           },
       .active = "1",
       .total = "1",
       .created = {{"data/MESSAGE.1", true}}},
      {.name = "NewMessageFileInATreeOfTheBbsUserUnderUmask000",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1}, .main_folder = "bbs", .data_folder = "bbs/data"}) &&
                    t.Mode("bbs/data/MULTNODE.DAT", 0664) &&
                    t.OwnerOfAll("bbs", kBbsUser, kBbsGroup);
           },
       .active = "1",
       .total = "1",
       .created = {{"bbs/data/MESSAGE.1", true}},
       .umask = 0},
      // A sparse mirvak.cfg of 64 GiB: its first 64 KiB are its text, so the
      // run does not read to its end. Its name is 255 NULs, and no node is
      // active, so nothing is written.
      {.name = "SparseConfigOf64GiBInAFolderOfTheUser",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {0}, .main_folder = "bbs", .data_folder = "bbs/data"}) &&
                    t.Size("bbs/mirvak.cfg", off_t{64} << 30) &&
                    t.OwnerOfAll("bbs", kBbsUser, kBbsGroup);
           },
       .active = "0",
       .total = "1"},
      // C:\A\A\...\A\ where `a` is a link to its own folder among 2,000
      // entries: a folder of root's alone, so the run follows the link, and
      // lists the folder once however often the name passes it.
      {.name = "DriveNameThroughALinkToItsOwnFolder39Times",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             std::string data_path = "C:\\";
             for (int i = 0; i < 39; ++i) data_path += "A\\";
             bool made = t.Tree({.markers = {1, 0},
                                 .main_folder = "rg",
                                 .data_path = data_path,
                                 .data_folder = "rg"}) &&
                         t.Link(".", "rg/a");
             for (int i = 0; made && i < 2000; ++i) {
               made = t.Write("rg/entry" + std::to_string(i), "");
             }
             return made;
           },
       .active = "1",
       .total = "2",
       .created = {{"rg/MESSAGE.1"}}},
      // A message file is no step of the way: one of the user's in a data
      // folder of root's alone gets its record from root, who stays root and
      // creates the next node's file.
      {.name = "MessageFileOfTheUserInAFolderOfRootsAlone",
       .needs_root = true,
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1}}) &&
                    t.Write("data/MESSAGE.1", BroadcastRecord("", "BBS", "earlier")) &&
                    t.Owner("data/MESSAGE.1", kBbsUser, kBbsGroup);
           },
       .active = "2",
       .total = "2",
       .created = {{"data/MESSAGE.2"}},
       .appended = {"data/MESSAGE.1"}},
      // Only a DataPath of 254 characters makes the roster's and a message
      // file's cut names the same: DataPath and "M".
      {.name = "DataPathOf254WhoseCutNamesAreTheSame",
       .lay_out =
           [](Layout& t) {
             const std::string folders = FolderChainOf(254);
             return t.Tree({.markers = {1, 1},
                            .data_path = folders,
                            .data_folder = folders.substr(0, folders.size() - 1)}) &&
                    t.Write(folders + "M", Roster({1, 1}));
           },
       .road = Road::kBlankScreen,
       .exit_status = 50,
       .explained = FolderChainOf(254) + "MULTNODE.DAT: File name too long"},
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
  const mode_t test_umask = umask(c.umask);
  const bool started = session.Start(options);
  umask(test_umask);
  ASSERT_TRUE(started);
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
        const int after = 10 + static_cast<int>(c.unable.size());
        for (int row = 10; row < after; ++row) {
          const std::string node = std::to_string(c.unable[static_cast<std::size_t>(row - 10)]);
          EXPECT_TRUE(RowShows(screen, row, {{"Unable to Modify MESSAGE." + node + "!!", 1}}))
              << session.Dump();
        }
        EXPECT_TRUE(RowsBlankFrom(screen, after)) << session.Dump();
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
  EXPECT_EQ(Differences(before, TakeSnapshot(directory_.path()), c.created, c.appended), "");
}

INSTANTIATE_TEST_SUITE_P(Trees, HostileTree, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The identity a run as root becomes ---

// The value of `field` ("Uid:") in /proc/<pid>/status, or "" when absent.
std::string StatusField(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field))
      return std::regex_replace(line.substr(field.size()), std::regex("\\s+"), " ");
  }
  return "";
}

// Waiting at the field in a tree of the BBS's user, the run is that user in
// all four ids, with the user's groups, no capability, and no longer
// dumpable: /proc shows its files as root's, so the user cannot read what
// root opened through it.
TEST(RunAsRoot, BecomesTheUserForGoodWithNothingOfRootsLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDirectory directory;
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  Layout layout(directory);
  ASSERT_TRUE(layout.Tree({.markers = {1}, .main_folder = "bbs", .data_folder = "bbs/data"}));
  ASSERT_TRUE(layout.OwnerOfAll("bbs", kBbsUser, kBbsGroup));
  RunOptions options = OptionsIn(directory);
  options.working_directory = layout.PathOf("bbs");
  Session session;
  ASSERT_TRUE(StartAtField(session, options));
  const pid_t pid = session.pid();
  const std::string user = std::to_string(kBbsUser);
  const std::string group = std::to_string(kBbsGroup);
  EXPECT_EQ(StatusField(pid, "Uid:"), " " + user + " " + user + " " + user + " " + user);
  EXPECT_EQ(StatusField(pid, "Gid:"), " " + group + " " + group + " " + group + " " + group);
  EXPECT_EQ(StatusField(pid, "Groups:"), " " + group + " ");
  EXPECT_EQ(StatusField(pid, "CapPrm:"), " 0000000000000000");
  EXPECT_EQ(StatusField(pid, "CapEff:"), " 0000000000000000");
  struct stat proc_status {};
  ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &proc_status), 0);
  EXPECT_EQ(proc_status.st_uid, 0u) << "dumpable: /proc shows the run's files as its user's";
  session.Type("\r");
  EXPECT_TRUE(session.Finish().exited);
}

// --- Races: the BBS's user swaps a folder while runs as root go on ---

// A child process acting as the BBS's user that swaps two entries of one of
// its folders (rename with RENAME_EXCHANGE, both at once) as fast as it can,
// until it is stopped.
class Swapper {
 public:
  Swapper(const std::string& a, const std::string& b) {
    pid_ = fork();
    if (pid_ != 0) return;
    const gid_t groups[] = {kBbsGroup};
    if (setgroups(1, groups) != 0 || setresgid(kBbsGroup, kBbsGroup, kBbsGroup) != 0 ||
        setresuid(kBbsUser, kBbsUser, kBbsUser) != 0) {
      _exit(90);
    }
    for (;;) {
      if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) _exit(91);
    }
  }
  ~Swapper() { Stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

  // Stops the child; true when it was still swapping.
  bool Stop() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
};

struct RaceCase {
  const char* name;
  std::function<bool(Layout&)> lay_out;
  // The two entries the user swaps, relative to the test's folder.
  std::string swapped;
  std::string swapped_with;
  // Folders of root's alone the runs must leave exactly as they were.
  std::vector<std::string> untouched;
};

void PrintTo(const RaceCase& c, std::ostream* out) {
  *out << c.name;
}

// The entries of `snapshot` under `folder`.
Snapshot Under(const Snapshot& snapshot, const std::string& folder) {
  Snapshot out;
  for (const auto& [path, entry] : snapshot) {
    if (path == folder || path.starts_with(folder + "/")) out[path] = entry;
  }
  return out;
}

std::vector<RaceCase> RaceCases() {
  return {
      // DataPath runs through the user's `home`; `data` is now the user's
      // folder with its roster, now a link to a folder only root may enter,
      // which holds a roster too.
      {.name = "DataFolderSwappedForALinkToRootsOwn",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1, 1},
                            .data_path = t.PathOf("home/data") + "/",
                            .data_folder = "home/data"}) &&
                    t.Folder("secret") && t.Write("secret/MULTNODE.DAT", Roster({1, 1})) &&
                    t.Mode("secret", 0700) && t.Folder("empty") && t.Mode("empty", 0700) &&
                    t.OwnerOfAll("home", kBbsUser, kBbsGroup) &&
                    t.Link(t.PathOf("secret"), "home/swap") &&
                    t.Owner("home/swap", kBbsUser, kBbsGroup);
           },
       .swapped = "home/data",
       .swapped_with = "home/swap",
       .untouched = {"secret", "empty"}},
      // `data` is now a link to a folder of root's that all may read, with a
      // roster of root's, now the user's folder whose MESSAGE.1 is a link to
      // a file only root may read and write.
      {.name = "DataFolderSwappedBetweenRootsAndLinksToRootsFiles",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1},
                            .data_path = t.PathOf("home/data") + "/",
                            .data_folder = "home/data"}) &&
                    t.Folder("public") && t.Write("public/MULTNODE.DAT", Roster({1})) &&
                    t.Folder("secret") && t.RootsFile("secret/.bashrc", "root's own\n", 0600) &&
                    t.Mode("secret", 0700) &&
                    t.Link(t.PathOf("secret/.bashrc"), "home/data/MESSAGE.1") &&
                    t.OwnerOfAll("home", kBbsUser, kBbsGroup) &&
                    t.Link(t.PathOf("public"), "home/swap") &&
                    t.Owner("home/swap", kBbsUser, kBbsGroup);
           },
       .swapped = "home/data",
       .swapped_with = "home/swap",
       .untouched = {"public", "secret"}},
      // The worked-out drive's folder is the user's, and the main folder
      // (RG, root's) is now itself, now a link to a folder only root may
      // enter that holds the same folders.
      {.name = "MainFolderSwappedForALinkInTheUsersDrive",
       .lay_out =
           [](Layout& t) {
             return t.Tree({.markers = {1, 1},
                            .main_folder = "drive/RG",
                            .data_path = "C:\\RG\\DATA\\",
                            .data_folder = "drive/RG/DATA"}) &&
                    t.Folder("secret/DATA") &&
                    t.Write("secret/DATA/MULTNODE.DAT", Roster({1, 1})) && t.Mode("secret", 0700) &&
                    t.Owner("drive", kBbsUser, kBbsGroup) &&
                    t.Link(t.PathOf("secret"), "drive/swap") &&
                    t.Owner("drive/swap", kBbsUser, kBbsGroup);
           },
       .swapped = "drive/RG",
       .swapped_with = "drive/swap",
       .untouched = {"secret"}},
  };
}

class RootRace : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    ASSERT_EQ(chmod(directory_.path().c_str(), 0755), 0) << std::strerror(errno);
  }

  TempDirectory directory_;
};

// Whatever the user swaps in when, no run as root writes into a folder only
// root may enter or through a link to a file of root's, and every file a
// run makes is the user's.
TEST_P(RootRace, NoRunReachesPastTheUsersRights) {
  constexpr int kRuns = 20;
  const RaceCase& c = GetParam();
  Layout layout(directory_);
  ASSERT_TRUE(c.lay_out(layout));
  const Snapshot before = TakeSnapshot(directory_.path());

  Swapper swapper(layout.PathOf(c.swapped), layout.PathOf(c.swapped_with));
  for (int run = 0; run < kRuns; ++run) {
    RunOptions options = OptionsIn(directory_);
    options.working_directory = layout.PathOf(layout.main_folder);
    Session session;
    ASSERT_TRUE(session.Start(options));
    if (session.WaitUntil(FieldIsWaiting) && session.WaitUntilIdle()) session.Type("hello\r");
    const Result result = session.Finish();
    EXPECT_TRUE(result.exited) << "run " << run << ": " << DescribeEnd(result);
  }
  EXPECT_TRUE(swapper.Stop()) << "the swapping child ended early";
  // Back as laid out (the two are of different types), so that the
  // snapshots compare entry by entry.
  struct stat now {};
  ASSERT_EQ(lstat(layout.PathOf(c.swapped).c_str(), &now), 0);
  if ((now.st_mode & 07777) != before.at(c.swapped).mode || !S_ISDIR(now.st_mode)) {
    ASSERT_EQ(renameat2(AT_FDCWD, layout.PathOf(c.swapped).c_str(), AT_FDCWD,
                        layout.PathOf(c.swapped_with).c_str(), RENAME_EXCHANGE),
              0)
        << std::strerror(errno);
  }

  const Snapshot after = TakeSnapshot(directory_.path());
  for (const std::string& folder : c.untouched) {
    EXPECT_EQ(Differences(Under(before, folder), Under(after, folder), {}), "") << folder;
  }
  for (const auto& [path, entry] : after) {
    if (before.count(path) == 0) {
      EXPECT_EQ(entry.owner, kBbsUser) << path << " made: " << Describe(entry);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Races, RootRace, ::testing::ValuesIn(RaceCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvak::e2e
