#include "broadcast/delivery.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "console/console.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "support/temp_directory.h"
#include "support/test_console.h"
#include "tools/bbs_tree.h"
#include "tools/scoped_system_calls.h"

namespace mirvak {
namespace {

using testing::ConfigRecord;
using testing::CurrentDirectory;
using testing::ParseRecords;
using testing::Roster;
using testing::TempDirectory;
using testing::TestConsole;

const std::string kHeader = "|15Mirvak/2 |131.11\xE1%lf";
const std::string kSeparator = " :%LF|10*|15 ";

std::string Expected(const std::string& prefix, const std::string& name, const std::string& text) {
  const std::string whole = "\x07" + kHeader + prefix + " " + name + kSeparator + text + "%LF";
  return whole.substr(0, 255);
}

void Compose(BroadcastRun& run, const std::string& prefix, const std::string& name,
             const std::string& text) {
  run.SenderPrefix = ShortString(prefix);
  run.SenderName = ShortString(name);
  run.MessageText = ShortString(text);
  ComposeBroadcast(run);
}

TEST(ComposeBroadcast, IsTheFirst255CharactersOfTheEightPieces) {
  BroadcastRun run;
  struct Case {
    std::size_t prefix, name, text;
    std::size_t length;
  } cases[] = {
      {4, 5, 2, 52},      {0, 0, 1, 42},      {0, 0, 65, 106},     {100, 49, 65, 255},
      {100, 50, 65, 255}, {10, 255, 65, 255}, {255, 255, 65, 255}, {255, 0, 1, 255},
  };
  for (const Case& c : cases) {
    const std::string prefix(c.prefix, 'p'), name(c.name, 'n'), text(c.text, 't');
    Compose(run, prefix, name, text);
    EXPECT_EQ(run.BroadcastText.length(), c.length) << c.prefix << "/" << c.name << "/" << c.text;
    EXPECT_EQ(run.BroadcastText.view(), Expected(prefix, name, text))
        << c.prefix << "/" << c.name << "/" << c.text;
  }
}

TEST(ComposeBroadcast, SpellsTheRecordByteForByte) {
  BroadcastRun run;
  Compose(run, "[SO]", "Sysop", "hi");
  EXPECT_EQ(run.BroadcastText.view(), "\x07|15Mirvak/2 |131.11\xE1%lf[SO] Sysop :%LF|10*|15 hi%LF");
  Compose(run, "", "", "|12x");
  EXPECT_EQ(run.BroadcastText.view(), "\x07|15Mirvak/2 |131.11\xE1%lf  :%LF|10*|15 |12x%LF");
  // 214 characters together fill the record exactly, closing "%LF" included.
  Compose(run, std::string(100, 'p'), std::string(49, 'n'), std::string(65, 't'));
  EXPECT_EQ(run.BroadcastText.view().substr(252), "%LF");
}

// The path a name opened in a folder held names, for the checks.
std::string PathAt(int folder, const char* path) {
  if (path[0] == '/') return path;
  std::error_code error;
  const std::filesystem::path base =
      folder == AT_FDCWD
          ? std::filesystem::current_path(error)
          : std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(folder), error);
  return (base / path).string();
}

std::vector<std::string> opened_paths;  // of files, not of folder handles

// The line the run's end would write to a standard error that is no
// terminal: "mirvak: " and the text it explains itself with, or nothing.
std::string ExplanationLine() {
  static std::string written;
  written.clear();
  ScopedSystemCalls calls;
  calls->tcgetattr = [](int, struct termios*) {
    errno = ENOTTY;
    return -1;
  };
  calls->write = [](int fd, const void* bytes, std::size_t count) -> ssize_t {
    if (fd != 2) return RealSystemCalls().write(fd, bytes, count);
    written.append(static_cast<const char*>(bytes), count);
    return static_cast<ssize_t>(count);
  };
  WriteExplanation();
  return written;
}

// A BBS in `case_dir` (entered) with data folder "data/" and the given
// roster, opened in `run`, with the sender "Sysop" and the message "hello".
void OpenCaseBbs(const TempDirectory& case_dir, BroadcastRun& run,
                 const std::vector<unsigned>& markers) {
  // A walk leaves the umask at 0 for the rest of its run, here the test's:
  // each case lays its tree out under the usual one.
  ::umask(022);
  case_dir.MakeDirectory("data");
  case_dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
  case_dir.WriteFile("data/MULTNODE.DAT", Roster(markers));
  ASSERT_EQ(LoadBbsConfig(run).number, 0);
  ASSERT_EQ(OpenNodeRoster(run).number, 0);
  run.SenderPrefix = ShortString("[SO]");
  run.SenderName = ShortString("Sysop");
  run.MessageText = ShortString("hello");
}

// The one record a node's file holds after a broadcast of "hello".
std::string HelloRecord() {
  return testing::BroadcastRecord("[SO]", "Sysop", "hello");
}

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened_paths.clear();
    system_calls->openat = [](int folder, const char* path, int flags, mode_t mode) {
      if ((flags & O_PATH) == 0) opened_paths.push_back(PathAt(folder, path));
      return RealSystemCalls().openat(folder, path, flags, mode);
    };
  }
  void TearDown() override {
    if (run.NodeRoster.fd >= 0) CloseRecordFile(run.NodeRoster);
  }
  // A BBS with its data folder "data/" and the given roster, opened.
  void MakeBbs(const std::vector<unsigned>& markers, const std::string& data_path = "data/") {
    // A walk before leaves the umask at 0 (see OpenCaseBbs).
    ::umask(022);
    dir.MakeDirectory("data");
    dir.WriteFile("RENEGADE.DAT", ConfigRecord(data_path));
    dir.WriteFile(data_path + "MULTNODE.DAT", Roster(markers));
    ASSERT_EQ(LoadBbsConfig(run).number, 0);
    ASSERT_EQ(OpenNodeRoster(run).number, 0);
    active_nodes = CountActiveNodes(run);
    run.SenderPrefix = ShortString("[SO]");
    run.SenderName = ShortString("Sysop");
    run.MessageText = ShortString("hello");
  }
  std::vector<std::string> MessageFilesOpened() const {
    std::vector<std::string> names;
    for (const std::string& path : opened_paths) {
      if (path.find("MESSAGE.") != std::string::npos) names.push_back(path);
    }
    return names;
  }
  // The walk sets the umask for the rest of its run; here the process runs
  // on, and every test starts from the usual one.
  struct UsualUmask {
    const mode_t saved = ::umask(022);
    ~UsualUmask() { ::umask(saved); }
  } usual_umask;
  TempDirectory dir{CurrentDirectory::kEnter};
  const std::string root = std::filesystem::canonical(dir.path()).string();
  TestConsole console;
  BroadcastRun run;               // fresh for each test
  std::uint8_t active_nodes = 0;  // what MakeBbs counted
  ScopedSystemCalls system_calls;
};

TEST_F(DeliveryTest, AppendsOneRecordToEveryActiveNodeInRecordOrder) {
  MakeBbs({0, 7, 1, 32768});
  dir.WriteFile("data/MESSAGE.3", std::string("\x02"
                                              "ab"
                                              "\x05"
                                              "xy",
                                              6));  // ends in a partial record
  SendBroadcast(run);
  EXPECT_FALSE(IsFailurePending());
  const std::string text = Expected("[SO]", "Sysop", "hello");
  const std::string record = std::string(1, static_cast<char>(text.size())) + text;
  EXPECT_FALSE(dir.Exists("data/MESSAGE.1"));
  EXPECT_EQ(dir.ReadFile("data/MESSAGE.2"), record);
  EXPECT_EQ(dir.ReadFile("data/MESSAGE.3"), std::string("\x02"
                                                        "ab"
                                                        "\x05"
                                                        "xy",
                                                        6) +
                                                record);
  EXPECT_EQ(dir.ReadFile("data/MESSAGE.4"), record);
  const std::vector<std::string> expected_order = {
      root + "/data/MESSAGE.2", root + "/data/MESSAGE.3", root + "/data/MESSAGE.4"};
  std::vector<std::string> first_opens;
  for (const std::string& name : MessageFilesOpened()) {
    if (first_opens.empty() || first_opens.back() != name) first_opens.push_back(name);
  }
  EXPECT_EQ(first_opens, expected_order);
}

TEST_F(DeliveryTest, WalksTheRosterAsItStandsNow) {
  MakeBbs({1, 0});
  EXPECT_EQ(active_nodes, 1);
  dir.WriteFile("data/MULTNODE.DAT", Roster({0, 1, 1}));  // changed since the count
  SendBroadcast(run);
  EXPECT_FALSE(dir.Exists("data/MESSAGE.1"));
  EXPECT_TRUE(dir.Exists("data/MESSAGE.2"));
  EXPECT_TRUE(dir.Exists("data/MESSAGE.3"));
}

TEST_F(DeliveryTest, AnEmptyRosterTouchesNoFile) {
  MakeBbs({});
  SendBroadcast(run);
  EXPECT_TRUE(MessageFilesOpened().empty());
}

TEST_F(DeliveryTest, RecordsFromIndex255OnGetNoDelivery) {
  MakeBbs(std::vector<unsigned>(260, 1));
  SendBroadcast(run);
  EXPECT_TRUE(dir.Exists("data/MESSAGE.255"));
  EXPECT_FALSE(dir.Exists("data/MESSAGE.256"));
  EXPECT_FALSE(dir.Exists("data/MESSAGE.0"));
  const std::vector<std::string> opened = MessageFilesOpened();
  const std::set<std::string> names(opened.begin(), opened.end());
  EXPECT_EQ(names.size(), 255u);
}

TEST_F(DeliveryTest, ARosterCutToAPartialRecordDuringTheWalkIsFailure100) {
  MakeBbs({1, 1, 1});
  dir.WriteFile("data/MULTNODE.DAT", Roster({1}) + std::string(50, '\x01'));
  EXPECT_EXIT(SendBroadcast(run), ::testing::ExitedWithCode(100),
              "^Runtime error 100 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: reading data/MULTNODE\\.DAT \\(/.*/data/MULTNODE\\.DAT\\): a partial record "
              "at its end\n$");
}

// How a read of the roster fails: with the system's error, or with part of
// the record, as if the roster ended inside it.
enum class RosterFault { kIoError, kShortRecord };

struct FailingRosterRead {
  int fd = -1;        // the roster's
  off_t offset = -1;  // of the record whose read fails
  RosterFault fault = RosterFault::kIoError;
  int failing_read = 1;  // which read of that record fails: 1 the count's, 2 the walk's
  int reads = 0;         // of that record so far
};
FailingRosterRead failing_read;

ssize_t FailingRosterPread(int fd, void* buffer, std::size_t count, off_t offset) {
  FailingRosterRead& f = failing_read;
  const bool in_record =
      fd == f.fd && offset >= f.offset && offset < f.offset + off_t{kNodeRecordSize};
  if (in_record && offset == f.offset) ++f.reads;
  if (!in_record || f.reads != f.failing_read) {
    return RealSystemCalls().pread(fd, buffer, count, offset);
  }
  if (f.fault == RosterFault::kIoError) {
    errno = EIO;
    return -1;
  }
  // 50 bytes of the record, then the end.
  if (offset != f.offset) return 0;
  return RealSystemCalls().pread(fd, buffer, std::min<std::size_t>(count, 50), offset);
}

// A roster read that fails ends the run at once with the report, in the
// count and in the walk alike, at the first record, one in the middle or the
// last node's of a full roster (a walk once dropped a failure of its last
// pass and ended 0). The nodes before it keep their record; no later node
// gets one.
TEST_F(DeliveryTest, AFailedRosterReadEndsTheRunAtOnceWhereverItIs) {
  constexpr int kNodes = 255;
  const struct {
    RosterFault fault;
    int status;
    const char* why;
  } faults[] = {
      {RosterFault::kIoError, 31, "Input/output error"},
      {RosterFault::kShortRecord, 100, "a partial record at its end"},
  };
  for (const int pass : {1, 2}) {
    for (const int index : {0, 127, kNodes - 1}) {
      for (const auto& fault : faults) {
        const std::string what = std::string(pass == 1 ? "count" : "walk") + ", record " +
                                 std::to_string(index) + ", " + fault.why;
        TempDirectory case_dir{CurrentDirectory::kEnter};
        BroadcastRun fresh;
        OpenCaseBbs(case_dir, fresh, std::vector<unsigned>(kNodes, 1));
        failing_read = {fresh.NodeRoster.fd, static_cast<off_t>(index) * off_t{kNodeRecordSize},
                        fault.fault, pass};
        ScopedSystemCalls calls;
        calls->pread = FailingRosterPread;
        const std::string report = "^Runtime error " + std::to_string(fault.status) +
                                   " at [0-9A-F]{8} TID=1\\.\r\n"
                                   "mirvak: reading data/MULTNODE\\.DAT \\(/.*/data/"
                                   "MULTNODE\\.DAT\\): " +
                                   fault.why + "\n$";
        if (pass == 1) {
          EXPECT_EXIT(CountActiveNodes(fresh), ::testing::ExitedWithCode(fault.status), report)
              << what;
        } else {
          ASSERT_EQ(CountActiveNodes(fresh), kNodes) << what;
          EXPECT_EXIT(SendBroadcast(fresh), ::testing::ExitedWithCode(fault.status), report)
              << what;
        }
        const int reached = pass == 1 ? 0 : index;
        for (int node = 1; node <= kNodes; ++node) {
          bool exists = false;
          const std::string bytes =
              case_dir.ReadFile("data/MESSAGE." + std::to_string(node), &exists);
          EXPECT_EQ(exists, node <= reached) << what << ": node " << node;
          if (exists) {
            EXPECT_EQ(bytes, HelloRecord()) << what << ": node " << node;
          }
        }
        CloseRecordFile(fresh.NodeRoster);
      }
    }
  }
}

// What the walk asks of the system: one read per roster record and one that
// finds the end, and per delivery one open, whether the message file exists
// or not, one look at what was opened, one write and one close. The data
// folder is the one the roster was opened in: no folder is opened again,
// nor listed.
struct CallCount {
  int roster_reads = 0;
  int message_opens = 0;
  int folder_opens = 0;
  int listings = 0;
  int stats = 0;
  int umasks = 0;
  int writes = 0;
  int closes = 0;
  int others = 0;  // seek, truncate, plain read
};
CallCount calls;
int roster_fd = -1;

TEST_F(DeliveryTest, EachRosterRecordIsOneReadAndEachDeliveryOneOpenWriteAndClose) {
  MakeBbs({1, 0, 1, 1});
  dir.WriteFile("data/MESSAGE.3", "\x01z");
  roster_fd = run.NodeRoster.fd;
  calls = CallCount{};
  ScopedSystemCalls counting;
  counting->openat = [](int folder, const char* path, int flags, mode_t mode) {
    if ((flags & O_PATH) != 0) {
      ++calls.folder_opens;
    } else if (std::string(path).find("MESSAGE.") != std::string::npos) {
      ++calls.message_opens;
    }
    return RealSystemCalls().openat(folder, path, flags, mode);
  };
  counting->list_folder = [](int folder, std::vector<std::string>* names) {
    ++calls.listings;
    return RealSystemCalls().list_folder(folder, names);
  };
  counting->umask = [](mode_t mask) {
    ++calls.umasks;
    return RealSystemCalls().umask(mask);
  };
  counting->pread = [](int fd, void* buffer, std::size_t count, off_t offset) {
    if (fd == roster_fd) ++calls.roster_reads;
    return RealSystemCalls().pread(fd, buffer, count, offset);
  };
  counting->write = [](int fd, const void* buffer, std::size_t count) {
    ++calls.writes;
    return RealSystemCalls().write(fd, buffer, count);
  };
  counting->close = [](int fd) {
    ++calls.closes;
    return RealSystemCalls().close(fd);
  };
  counting->read = [](int fd, void* buffer, std::size_t count) {
    ++calls.others;
    return RealSystemCalls().read(fd, buffer, count);
  };
  counting->lseek = [](int fd, off_t offset, int whence) {
    ++calls.others;
    return RealSystemCalls().lseek(fd, offset, whence);
  };
  counting->fstat = [](int fd, struct stat* status) {
    ++calls.stats;
    return RealSystemCalls().fstat(fd, status);
  };
  counting->ftruncate = [](int fd, off_t length) {
    ++calls.others;
    return RealSystemCalls().ftruncate(fd, length);
  };
  SendBroadcast(run);
  EXPECT_FALSE(IsFailurePending());
  EXPECT_EQ(calls.roster_reads, 5);
  EXPECT_EQ(calls.message_opens, 3);
  EXPECT_EQ(calls.folder_opens, 0);
  EXPECT_EQ(calls.listings, 0);
  EXPECT_EQ(calls.stats, 3);
  EXPECT_EQ(calls.umasks, 1);
  EXPECT_EQ(calls.writes, 3);
  EXPECT_EQ(calls.closes, 3);
  EXPECT_EQ(calls.others, 0);
  EXPECT_EQ(dir.ReadFile("data/MESSAGE.3").substr(0, 2), "\x01z");
  EXPECT_TRUE(dir.Exists("data/MESSAGE.4"));
}

// A message file that can be neither opened nor created is that node's
// "Unable to Modify" line, and the walk goes on: every later active node
// gets the record, each node not reached gets a line of its own in roster
// order, the result is the first such open's failure number, and one line
// names every node not reached and why.
TEST_F(DeliveryTest, TheWalkGoesOnPastEveryFileItCanNeitherOpenNorCreate) {
  const struct {
    const char* what;
    std::vector<unsigned> markers;
    std::vector<std::pair<int, char>> blocked;  // node, and a folder ('d') or FIFO ('p') there
    int status;
    const char* explained;  // after "mirvak: ", @ standing for the folder
  } cases[] = {
      {"folders for nodes 2 and 4 of 1 to 5",
       {1, 1, 1, 1, 1},
       {{2, 'd'}, {4, 'd'}},
       5,
       "not reached: node 2 (data/MESSAGE.2 (@/data/MESSAGE.2): Is a directory), node 4 "
       "(data/MESSAGE.4 (@/data/MESSAGE.4): Is a directory)"},
      {"a FIFO nobody reads first, a folder after it: the FIFO's number",
       {1, 1, 1, 1, 1},
       {{2, 'p'}, {4, 'd'}},
       21,
       "not reached: node 2 (data/MESSAGE.2 (@/data/MESSAGE.2): No such device or address), node "
       "4 (data/MESSAGE.4 (@/data/MESSAGE.4): Is a directory)"},
      {"a folder first, a FIFO nobody reads after it: the folder's number",
       {1, 1, 1, 1, 1},
       {{2, 'd'}, {4, 'p'}},
       5,
       "not reached: node 2 (data/MESSAGE.2 (@/data/MESSAGE.2): Is a directory), node 4 "
       "(data/MESSAGE.4 (@/data/MESSAGE.4): No such device or address)"},
      {"the first node's a folder, an inactive node before the next",
       {1, 0, 1},
       {{1, 'd'}},
       5,
       "not reached: node 1 (data/MESSAGE.1 (@/data/MESSAGE.1): Is a directory)"},
      {"the last node's a folder",
       {1, 1, 1, 1, 1},
       {{5, 'd'}},
       5,
       "not reached: node 5 (data/MESSAGE.5 (@/data/MESSAGE.5): Is a directory)"},
  };
  for (const auto& c : cases) {
    TempDirectory case_dir{CurrentDirectory::kEnter};
    BroadcastRun fresh;
    OpenCaseBbs(case_dir, fresh, c.markers);
    std::map<int, char> blocked(c.blocked.begin(), c.blocked.end());
    for (const auto& [node, type] : c.blocked) {
      const std::string name = "data/MESSAGE." + std::to_string(node);
      ASSERT_TRUE(type == 'd' ? case_dir.MakeDirectory(name) : case_dir.MakeFifo(name)) << c.what;
    }
    ClearScreen();
    EXPECT_EQ(SendBroadcast(fresh), c.status) << c.what;
    EXPECT_FALSE(IsFailurePending()) << c.what;

    int row = 1;
    for (const auto& [node, type] : c.blocked) {
      const std::string line = "Unable to Modify MESSAGE." + std::to_string(node) + "!!";
      EXPECT_EQ(console.Text(1, row, 80), line + std::string(80 - line.size(), ' '))
          << c.what << ": row " << row;
      ++row;
    }
    EXPECT_EQ(console.Text(1, row, 80), std::string(80, ' ')) << c.what << ": row " << row;
    EXPECT_EQ(ExplanationLine(),
              "mirvak: " + std::regex_replace(c.explained, std::regex("@"), case_dir.path()) + "\n")
        << c.what;

    for (std::size_t index = 0; index < c.markers.size(); ++index) {
      const int node = static_cast<int>(index + 1);
      const std::string name = "data/MESSAGE." + std::to_string(node);
      struct stat status {};
      const bool exists = ::lstat(case_dir.PathOf(name).c_str(), &status) == 0;
      if (blocked.count(node) != 0) {
        // What stands there stays as it was, and gets nothing.
        ASSERT_TRUE(exists) << c.what << ": " << name;
        EXPECT_EQ(blocked[node] == 'd', S_ISDIR(status.st_mode)) << c.what << ": " << name;
        EXPECT_EQ(blocked[node] == 'p', S_ISFIFO(status.st_mode)) << c.what << ": " << name;
      } else if (c.markers[index] != 0) {
        EXPECT_EQ(case_dir.ReadFile(name), HelloRecord()) << c.what << ": " << name;
      } else {
        EXPECT_FALSE(exists) << c.what << ": " << name << " of an inactive node";
      }
    }
    CloseRecordFile(fresh.NodeRoster);
    ExplainAtEnd({});
  }
}

// Only a regular file gets a record, whatever stands in a message file's
// place: a link to a terminal or a device, a device, a FIFO somebody reads
// are refused with access denied (5) after their open, a FIFO nobody reads
// at the open (21). That node is not reached, and what stands there gets
// nothing; the nodes before and after it get their record.
TEST_F(DeliveryTest, OnlyARegularFileGetsARecord) {
  int terminal = -1;
  int terminal_side = -1;
  ASSERT_EQ(openpty(&terminal, &terminal_side, nullptr, nullptr, nullptr), 0);
  const std::string terminal_name = ttyname(terminal_side);
  ::close(terminal_side);
  ASSERT_EQ(fcntl(terminal, F_SETFL, O_NONBLOCK), 0);
  const struct {
    const char* what;
    std::string link_to;  // empty: a FIFO, or a device when `device`
    bool device;
    bool read;  // the FIFO has a reader
    int status;
    const char* why;
  } cases[] = {
      {"a link to a terminal", terminal_name, false, false, 5, "a device, not a regular file"},
      {"a link to /dev/null", "/dev/null", false, false, 5, "a device, not a regular file"},
      {"a device", "", true, false, 5, "a device, not a regular file"},
      {"a FIFO somebody reads", "", false, true, 5, "a FIFO, not a regular file"},
      {"a FIFO nobody reads", "", false, false, 21, "No such device or address"},
  };
  for (const auto& c : cases) {
    if (c.device && geteuid() != 0) continue;  // only root makes a device
    ::umask(022);                              // a walk before left it at 0
    TempDirectory case_dir{CurrentDirectory::kEnter};
    BroadcastRun fresh;
    case_dir.MakeDirectory("data");
    case_dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
    case_dir.WriteFile("data/MULTNODE.DAT", Roster({1, 1, 1}));
    const std::string message = case_dir.PathOf("data/MESSAGE.2");
    int reader = -1;
    if (!c.link_to.empty()) {
      ASSERT_EQ(symlink(c.link_to.c_str(), message.c_str()), 0) << c.what;
    } else if (c.device) {
      ASSERT_EQ(mknod(message.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << c.what;
    } else {
      ASSERT_TRUE(case_dir.MakeFifo("data/MESSAGE.2"));
      if (c.read) reader = ::open(message.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ASSERT_EQ(LoadBbsConfig(fresh).number, 0);
    ASSERT_EQ(OpenNodeRoster(fresh).number, 0);
    fresh.SenderName = ShortString("Sysop");
    fresh.MessageText = ShortString("hello");
    EXPECT_EQ(SendBroadcast(fresh), c.status) << c.what;
    EXPECT_EQ(ExplanationLine(), "mirvak: not reached: node 2 (data/MESSAGE.2 (" +
                                     case_dir.PathOf("data/MESSAGE.2") + "): " + c.why + ")\n")
        << c.what;
    const std::string record = testing::BroadcastRecord("", "Sysop", "hello");
    EXPECT_EQ(case_dir.ReadFile("data/MESSAGE.1"), record) << c.what;
    EXPECT_EQ(case_dir.ReadFile("data/MESSAGE.3"), record) << c.what;
    char got[300];
    if (reader >= 0) {
      EXPECT_LE(::read(reader, got, sizeof got), 0) << c.what;
      ::close(reader);
    }
    EXPECT_LT(::read(terminal, got, sizeof got), 1) << c.what << ": the terminal got nothing";
    CloseRecordFile(fresh.NodeRoster);
  }
  ::close(terminal);
}

// A message file the walk makes gets the roster's read and write bits
// exactly, so the BBS's nodes may read and append to it as to their
// roster, whatever umask the sysop's shell or a cron job left; a file that
// exists keeps its own.
TEST_F(DeliveryTest, ACreatedMessageFileGetsTheRostersModeWhateverTheUmask) {
  const struct {
    mode_t umask;
    mode_t roster;
    mode_t created;
  } cases[] = {
      {077, 0664, 0664}, {000, 0664, 0664}, {077, 0600, 0600},
      {000, 0600, 0600}, {022, 0666, 0666}, {027, 0755, 0644},
  };
  for (const auto& c : cases) {
    ::umask(022);
    TempDirectory case_dir{CurrentDirectory::kEnter};
    BroadcastRun fresh;
    case_dir.MakeDirectory("data");
    case_dir.WriteFile("RENEGADE.DAT", ConfigRecord("data/"));
    case_dir.WriteFile("data/MULTNODE.DAT", Roster({1, 1, 1}));
    case_dir.WriteFile("data/MESSAGE.2", "");
    ASSERT_EQ(chmod(case_dir.PathOf("data/MESSAGE.2").c_str(), 0640), 0);
    ASSERT_EQ(chmod(case_dir.PathOf("data/MULTNODE.DAT").c_str(), c.roster), 0);
    ASSERT_EQ(LoadBbsConfig(fresh).number, 0);
    ASSERT_EQ(OpenNodeRoster(fresh).number, 0);
    fresh.SenderName = ShortString("Sysop");
    fresh.MessageText = ShortString("hello");
    ::umask(c.umask);
    SendBroadcast(fresh);
    EXPECT_FALSE(IsFailurePending());
    for (const auto& [name, mode] : {std::pair{"data/MESSAGE.1", c.created},
                                     {"data/MESSAGE.2", mode_t{0640}},
                                     {"data/MESSAGE.3", c.created}}) {
      struct stat status {};
      ASSERT_EQ(::stat(case_dir.PathOf(name).c_str(), &status), 0) << name;
      EXPECT_EQ(status.st_mode & 07777, mode)
          << name << " umask " << std::oct << c.umask << " roster " << c.roster;
    }
    CloseRecordFile(fresh.NodeRoster);
  }
}

TEST_F(DeliveryTest, TheFileNameIsDataPathAndTheNodeNumberUncut) {
  const std::string data_path = std::string(245, 'd');
  run.BbsConfigRecord.fill(0);
  run.BbsConfigRecord[kDataPathOffset] = static_cast<unsigned char>(data_path.size());
  std::copy(data_path.begin(), data_path.end(), run.BbsConfigRecord.begin() + kDataPathOffset + 1);
  EXPECT_EQ(MessageFileName(run, 123), data_path + "MESSAGE.123");
  EXPECT_EQ(MessageFileName(run, 7), data_path + "MESSAGE.7");
}

// A name over 255 characters cut to fit would be another file's (with
// DataPath 247 characters long, every node's is the roster's cut): it is
// never opened. The walk opens the names that fit, in record order; each
// node whose name does not fit is not reached, with the system's name too
// long (-206, exit status 50). The opens go to one real file.
TEST_F(DeliveryTest, ANameOver255CharactersIsNeverOpened) {
  const struct {
    std::size_t data_path;
    std::vector<int> opened;       // of nodes 7, 12 and 123
    std::vector<int> not_reached;  // the others
  } cases[] = {
      {5, {7, 12, 123}, {}}, {244, {7, 12, 123}, {}}, {245, {7, 12}, {123}},
      {246, {7}, {12, 123}}, {247, {}, {7, 12, 123}},
  };
  std::vector<unsigned> markers(123, 0);
  for (const int node : {7, 12, 123}) markers[static_cast<std::size_t>(node - 1)] = 1;
  for (const auto& c : cases) {
    MakeBbs(markers);
    const std::string data_path(c.data_path, 'd');
    run.BbsConfigRecord[kDataPathOffset] = static_cast<unsigned char>(c.data_path);
    std::copy(data_path.begin(), data_path.end(),
              run.BbsConfigRecord.begin() + kDataPathOffset + 1);
    ASSERT_TRUE(dir.WriteFile("opened", ""));
    // Each path opened goes into a file, which a child's run leaves behind.
    ScopedSystemCalls logging;
    logging->openat = [](int folder, const char* path, int flags, mode_t mode) {
      if ((flags & O_PATH) != 0) return RealSystemCalls().openat(folder, path, flags, mode);
      const int log = ::open("opened", O_WRONLY | O_APPEND);
      const std::string line = std::string(path) + "\n";
      EXPECT_EQ(::write(log, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      ::close(log);
      return RealSystemCalls().openat(AT_FDCWD, "sink", flags | O_CREAT, mode);
    };
    ExplainAtEnd({});
    EXPECT_EQ(SendBroadcast(run), c.not_reached.empty() ? 0 : -206) << c.data_path;
    EXPECT_FALSE(IsFailurePending()) << c.data_path;
    std::string explained;
    for (const int node : c.not_reached) {
      explained += std::string(explained.empty() ? "mirvak: not reached: " : ", ") + "node " +
                   std::to_string(node) + " (" + data_path + "MESSAGE." + std::to_string(node) +
                   ": File name too long)";
    }
    if (!explained.empty()) explained += "\n";
    EXPECT_EQ(ExplanationLine(), explained) << c.data_path;
    std::string expected;
    for (const int node : c.opened)
      expected += data_path + "MESSAGE." + std::to_string(node) + "\n";
    EXPECT_EQ(dir.ReadFile("opened"), expected) << c.data_path;
    CloseRecordFile(run.NodeRoster);
  }
}

// A volume that stores only part of what is written, without an error. The
// standard handles (the report goes to 2) are left alone.
ssize_t HalfWrite(int fd, const void* buffer, std::size_t count) {
  if (fd > 2 && count > 1) count /= 2;
  return RealSystemCalls().write(fd, buffer, count);
}

ssize_t VolumeFull(int fd, const void* buffer, std::size_t count) {
  if (fd <= 2) return RealSystemCalls().write(fd, buffer, count);
  errno = ENOSPC;
  return -1;
}

TEST_F(DeliveryTest, APartialWriteLeavesNoPartialRecordAndIsFailure101) {
  MakeBbs({1, 1});
  dir.WriteFile("data/MESSAGE.1", "\x01z");
  system_calls->write = HalfWrite;
  EXPECT_EXIT(SendBroadcast(run), ::testing::ExitedWithCode(101),
              "^Runtime error 101 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: writing to data/MESSAGE\\.1 \\(/.*/data/MESSAGE\\.1\\): the write stored "
              "only [0-9]+ of the record's [0-9]+ bytes, taken back\n$");
  EXPECT_EQ(dir.ReadFile("data/MESSAGE.1"), "\x01z");
  EXPECT_FALSE(dir.Exists("data/MESSAGE.2"));
}

TEST_F(DeliveryTest, AFullVolumeIsReportedAndDamagesNothing) {
  MakeBbs({1});
  dir.WriteFile("data/MESSAGE.1", "\x01z");
  system_calls->write = VolumeFull;
  EXPECT_EXIT(
      SendBroadcast(run), ::testing::ExitedWithCode(144),
      "^Runtime error -112 at [0-9A-F]{8} TID=1\\.\r\n"
      "mirvak: writing to data/MESSAGE\\.1 \\(/.*/data/MESSAGE\\.1\\): No space left on device\n$");
  EXPECT_EQ(dir.ReadFile("data/MESSAGE.1"), "\x01z");
}

// A walk that could not reach a node and then meets a write it cannot make
// ends with the report, and its line still names the node not reached,
// whose own line is on the screen only otherwise.
TEST_F(DeliveryTest, AFailedWriteAfterANodeNotReachedStillNamesThatNode) {
  MakeBbs({1, 1});
  dir.MakeDirectory("data/MESSAGE.1");
  dir.WriteFile("data/MESSAGE.2", "\x01z");
  system_calls->write = VolumeFull;
  EXPECT_EXIT(SendBroadcast(run), ::testing::ExitedWithCode(144),
              "^Runtime error -112 at [0-9A-F]{8} TID=1\\.\r\n"
              "mirvak: writing to data/MESSAGE\\.2 \\(/.*/data/MESSAGE\\.2\\): No space left on "
              "device; not reached: node 1 \\(data/MESSAGE\\.1 \\(/.*/data/MESSAGE\\.1\\): Is a "
              "directory\\)\n$");
  EXPECT_EQ(dir.ReadFile("data/MESSAGE.2"), "\x01z");
}

// What happens to node 1's message file while the walk's write to it fails.
enum class Meanwhile {
  kNothing,
  kTheBbsAppends,       // the BBS appends a record of its own before the write
  kAnotherFileIsNamed,  // an empty file of another's is renamed to its name
  kNoLookAtTheName,     // the name cannot be looked at (fstatat fails)
  kNoRemoval,           // the name cannot be removed (unlinkat fails)
};
Meanwhile meanwhile = Meanwhile::kNothing;
const std::string kBbsRecord =
    "\x03"
    "BBS";

// Fails every write to a message file, as a full volume or one that stores
// half of it; first does to node 1's file what `meanwhile` says.
template <bool kHalf>
ssize_t FailingMessageWrite(int fd, const void* buffer, std::size_t count) {
  if (fd <= 2) return RealSystemCalls().write(fd, buffer, count);
  if (meanwhile == Meanwhile::kTheBbsAppends) {
    const int bbs = ::open("data/MESSAGE.1", O_WRONLY | O_APPEND);
    if (bbs < 0 || RealSystemCalls().write(bbs, kBbsRecord.data(), kBbsRecord.size()) !=
                       static_cast<ssize_t>(kBbsRecord.size())) {
      _exit(90);
    }
    ::close(bbs);
  }
  if (meanwhile == Meanwhile::kAnotherFileIsNamed &&
      ::rename("data/another", "data/MESSAGE.1") != 0) {
    _exit(91);
  }
  if (kHalf) return RealSystemCalls().write(fd, buffer, count / 2);
  errno = ENOSPC;
  return -1;
}

// A write that fails (or stores part of the record, which is taken back) to
// a message file that was empty when the walk opened it, as one the walk
// has just made is, takes the file away when it is empty still and still
// the entry it opened: a full volume leaves no empty file behind, and the
// report says so. A file that holds anything, or is another file by now,
// or cannot be looked at or removed, stays as it is. The run ends there:
// node 2 gets nothing.
TEST_F(DeliveryTest, AFailedWriteToAFileThatWasEmptyTakesTheFileAway) {
  const std::string full = "No space left on device";
  const std::string half = "the write stored only 28 of the record's 56 bytes, taken back";
  const std::string removed = "; the empty file is removed";
  const struct {
    const char* what;
    std::optional<std::string> existing;  // node 1's file before the run; none: missing
    bool half;                            // the write stores half, else fails with ENOSPC
    Meanwhile meanwhile;
    int status;
    std::string why;
    std::optional<std::string> after;  // node 1's file after the run; none: gone
  } cases[] = {
      {"a new file, the volume full", std::nullopt, false, Meanwhile::kNothing, 144, full + removed,
       std::nullopt},
      {"a new file, half the record stored", std::nullopt, true, Meanwhile::kNothing, 101,
       half + removed, std::nullopt},
      {"an empty file, the volume full", "", false, Meanwhile::kNothing, 144, full + removed,
       std::nullopt},
      {"a new file the BBS appends to meanwhile", std::nullopt, false, Meanwhile::kTheBbsAppends,
       144, full, kBbsRecord},
      {"a new file whose name another file takes meanwhile", std::nullopt, false,
       Meanwhile::kAnotherFileIsNamed, 144, full, ""},
      {"a new file whose name cannot be looked at", std::nullopt, false,
       Meanwhile::kNoLookAtTheName, 144, full, ""},
      {"a new file whose name cannot be removed", std::nullopt, true, Meanwhile::kNoRemoval, 101,
       half, ""},
  };
  for (const auto& c : cases) {
    TempDirectory case_dir{CurrentDirectory::kEnter};
    BroadcastRun fresh;
    OpenCaseBbs(case_dir, fresh, {1, 1});
    if (c.existing) {
      ASSERT_TRUE(case_dir.WriteFile("data/MESSAGE.1", *c.existing)) << c.what;
    }
    // Empty as renamed, so that only its being another file keeps it.
    if (c.meanwhile == Meanwhile::kAnotherFileIsNamed) {
      ASSERT_TRUE(case_dir.WriteFile("data/another", "")) << c.what;
    }
    meanwhile = c.meanwhile;
    ScopedSystemCalls calls;
    calls->write = c.half ? FailingMessageWrite<true> : FailingMessageWrite<false>;
    if (c.meanwhile == Meanwhile::kNoLookAtTheName) {
      calls->fstatat = [](int, const char*, struct stat*, int) {
        errno = EIO;
        return -1;
      };
    }
    if (c.meanwhile == Meanwhile::kNoRemoval) {
      calls->unlinkat = [](int, const char*, int) {
        errno = EACCES;
        return -1;
      };
    }
    const int number = c.status == 144 ? -112 : c.status;
    EXPECT_EXIT(SendBroadcast(fresh), ::testing::ExitedWithCode(c.status),
                "^Runtime error " + std::to_string(number) +
                    " at [0-9A-F]{8} TID=1\\.\r\n"
                    "mirvak: writing to data/MESSAGE\\.1 \\(/.*/data/MESSAGE\\.1\\): " +
                    c.why + "\n$")
        << c.what;
    bool exists = false;
    const std::string bytes = case_dir.ReadFile("data/MESSAGE.1", &exists);
    EXPECT_EQ(exists, c.after.has_value()) << c.what;
    if (c.after) {
      EXPECT_EQ(bytes, *c.after) << c.what;
    }
    EXPECT_FALSE(case_dir.Exists("data/MESSAGE.2")) << c.what;
    CloseRecordFile(fresh.NodeRoster);
  }
}

// The BBS appends records of its own to the same files while the broadcast
// goes out: none of either side's records may be lost or damaged.
TEST_F(DeliveryTest, ConcurrentAppendsLoseNothing) {
  constexpr int kNodes = 255;
  constexpr int kWriters = 4;
  constexpr int kRounds = 20;
  MakeBbs(std::vector<unsigned>(kNodes, 1));
  const ScopedSystemCalls real_calls(RealSystemCalls());

  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int round = 0; round < kRounds; ++round) {
        for (int node = 1; node <= kNodes; ++node) {
          const std::string path = "data/MESSAGE." + std::to_string(node);
          const std::string text =
              "writer " + std::to_string(w) + " round " + std::to_string(round);
          const std::string record = std::string(1, static_cast<char>(text.size())) + text;
          const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
          if (fd < 0 ||
              write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size())) {
            _exit(1);
          }
          close(fd);
        }
      }
      _exit(0);
    }
    writers.push_back(pid);
  }
  SendBroadcast(run);
  EXPECT_FALSE(IsFailurePending());
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string broadcast(run.BroadcastText.view());
  for (int node = 1; node <= kNodes; ++node) {
    std::vector<std::string> records;
    ASSERT_TRUE(ParseRecords(dir.ReadFile("data/MESSAGE." + std::to_string(node)), records))
        << "MESSAGE." << node << " holds a partial record";
    std::map<std::string, int> seen;
    for (const std::string& record : records) ++seen[record];
    EXPECT_EQ(seen[broadcast], 1) << "MESSAGE." << node;
    EXPECT_EQ(records.size(), static_cast<std::size_t>(kWriters * kRounds + 1)) << node;
  }
}

}  // namespace
}  // namespace mirvak

namespace mirvak {
namespace {

// A roster of a million records (a sparse file: all inactive but the first
// 300) is counted and walked without holding it in memory, and only the first
// 255 records get a delivery.
TEST_F(DeliveryTest, AMillionRecordRosterIsWalkedInBoundedMemory) {
  MakeBbs(std::vector<unsigned>(300, 1));
  constexpr off_t kRecords = 1000000;
  ASSERT_EQ(truncate(dir.PathOf("data/MULTNODE.DAT").c_str(), kRecords * kNodeRecordSize), 0);
  const ScopedSystemCalls real_calls(RealSystemCalls());

  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(CountActiveNodes(run), 255);
  EXPECT_EQ(RosterSize(run), 1000000u);
  SendBroadcast(run);
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);

  EXPECT_FALSE(IsFailurePending());
  EXPECT_TRUE(dir.Exists("data/MESSAGE.255"));
  EXPECT_FALSE(dir.Exists("data/MESSAGE.256"));
  // The peak resident size may not grow with the roster (198 MB here).
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kilobytes";
}

}  // namespace
}  // namespace mirvak
