// The BBS record readers on any RENEGADE.DAT and MULTNODE.DAT bytes and
// sizes: LoadBbsConfig, DataPath, OpenNodeRoster, CountActiveNodes and
// RosterSize against what bbs_files.h says the bytes mean. A file shorter
// than a whole record ends the run with failure 100, as the program does.
// The roster name DataPath forms names no file when it holds a NUL (failure
// 2) or is longer than 255 characters (-206, never cut to another name);
// otherwise the roster opened is the file that name means.
//
// Then the delivery walk (SendBroadcast) over the roster written, against
// a walk of the bytes done here: every active node up to node 255 gets one
// record; a node whose message file is a folder gets none, and the walk goes
// on, ending with that failure (5) and one line naming every node not
// reached; a failed write ends the run at once, and a file that held nothing
// before it is taken away. One read of the roster may fail, in the count or
// in the walk: a read error ends the run at once (31), on the last pass too;
// a read that gets part of a record and then nothing is a short record
// (100); one that gets nothing is the roster's end.
//
// Input: where DataPath points (0: the current folder, 1: "data/", other:
// the bytes given below), RENEGADE.DAT's size (2 bytes, low first), the byte
// its unused bytes hold, MULTNODE.DAT's size (3 bytes, low first), DataPath
// (a length byte and its bytes), the roster read's fault (1 byte: bits 0-1
// none, an error, one byte then nothing, nothing; bit 2 in the walk rather
// than the count; bit 3 the message files below are there but empty) and the
// record it meets (1 byte), the nodes whose message file is a folder and the
// nodes whose message file is there (each a length byte and node numbers),
// the node whose message write fails (1 byte, 0 none), then the pattern
// MULTNODE.DAT repeats.
#include <sys/stat.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "broadcast/delivery.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "tools/scoped_system_calls.h"
#include "tree_support.h"

namespace {

constexpr char kTarget[] = "bbs_records";
constexpr std::size_t kConfigSize = 9471;
constexpr std::size_t kNodeSize = 198;
// Node numbers are 8 bits: records 0 to 254 are the nodes.
constexpr std::size_t kNodeRecords = 255;
constexpr std::size_t kMaxConfigSize = 3 * kConfigSize;
constexpr std::size_t kMaxRosterSize = 300 * kNodeSize + kNodeSize - 1;
constexpr std::size_t kLongestName = 255;
constexpr int kFailureFileNotFound = 2;
constexpr int kFailureNameTooLong = -206;

// The broadcast text of an empty prefix, name and message: the header, the
// prefix, a blank, the name, the separator, the message and the trailer.
const std::string kRecordText =
    "\x07|15Mirvak/2 |131.11\xE1%lf"
    " "
    " :%LF|10*|15 "
    "%LF";

// The descriptors the program opened and has not closed, files and the
// folders it holds: a trapped run leaves them behind.
std::vector<int> open_descriptors;

// The planned failure of one roster read: the first read of record `record`,
// in the count or in the walk.
enum class ReadFault : std::uint8_t { kNone, kError, kOneByteThenNothing, kNothing };
struct RosterFault {
  ReadFault kind = ReadFault::kNone;
  bool in_walk = false;
  std::uint64_t record = 0;
};
RosterFault roster_fault;
bool walking = false;
bool roster_fault_met = false;
bool nothing_next = false;  // the read after the one byte finds nothing
int roster_fd = -1;
int failing_write_node = 0;  // 0: none
int failing_write_fd = -1;
std::string error_output;  // what the run wrote to standard error

// The node of a message file's name, 0 for any other name.
int MessageNode(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  constexpr std::string_view kMessage = "MESSAGE.";
  if (!path.starts_with(kMessage)) return 0;
  path.remove_prefix(kMessage.size());
  int node = 0;
  for (const char c : path) {
    if (c < '0' || c > '9' || node > 255) return 0;
    node = node * 10 + (c - '0');
  }
  return node;
}

int TrackingOpenat(int folder, const char* path, int flags, mode_t mode) {
  const int fd = mirvak::RealSystemCalls().openat(folder, path, flags, mode);
  if (fd >= 0) open_descriptors.push_back(fd);
  if (fd >= 0 && failing_write_node != 0 && MessageNode(path) == failing_write_node) {
    failing_write_fd = fd;
  }
  return fd;
}

// Standard error is kept, not written: the failure report and the line after
// it are checked.
ssize_t FaultingWrite(int fd, const void* buffer, std::size_t count) {
  if (fd == 2) {
    error_output.append(static_cast<const char*>(buffer), count);
    return static_cast<ssize_t>(count);
  }
  if (fd == failing_write_fd) {
    errno = EIO;
    return -1;
  }
  return mirvak::RealSystemCalls().write(fd, buffer, count);
}

ssize_t FaultingPread(int fd, void* buffer, std::size_t count, off_t offset) {
  const auto real = mirvak::RealSystemCalls().pread;
  if (fd != roster_fd) return real(fd, buffer, count, offset);
  if (nothing_next) {
    nothing_next = false;
    return 0;
  }
  const RosterFault& fault = roster_fault;
  if (roster_fault_met || fault.kind == ReadFault::kNone || fault.in_walk != walking ||
      static_cast<std::uint64_t>(offset) != fault.record * kNodeSize) {
    return real(fd, buffer, count, offset);
  }
  roster_fault_met = true;
  switch (fault.kind) {
    case ReadFault::kError:
      errno = EIO;
      return -1;
    case ReadFault::kOneByteThenNothing: {
      const ssize_t got = real(fd, buffer, std::min<std::size_t>(count, 1), offset);
      nothing_next = got == 1;
      return got;
    }
    default:
      return 0;
  }
}

// Each folder list_folder was given, by device and inode: a run lists each
// at most once, however many names go through it.
std::multiset<std::pair<dev_t, ino_t>> listed;
int CountingListFolder(int folder, std::vector<std::string>* names) {
  struct stat status {};
  if (fstat(folder, &status) == 0) listed.insert({status.st_dev, status.st_ino});
  return mirvak::RealSystemCalls().list_folder(folder, names);
}

// No byte of standard error is a control but the line ends (CR LF after the
// report, LF after a line), nor DEL, nor a C1 control in UTF-8, whatever
// bytes DataPath holds.
void CheckPrintable(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const bool line_end = byte == '\n' || (byte == '\r' && next == '\n');
    const bool c1 = byte == 0xC2 && next >= 0x80 && next < 0xA0;
    FUZZ_CHECK(kTarget, line_end || (byte >= 0x20 && byte != 0x7F && !c1),
               "standard error holds byte " + std::to_string(byte) + ": " + text);
  }
}

// Any DataPath kept inside the work folder `work`: a host path from `/` is
// taken from there, a `..` of a host path becomes `__`, and every drive is
// mapped to the work folder (where `..` stays at the drive's root), so that
// no input reaches or lists the machine's own folders.
std::string KeptInside(const std::string& data_path, const std::string& work) {
  const bool drive = data_path.size() >= 2 && data_path[1] == ':' &&
                     ((data_path[0] | 0x20) >= 'a' && (data_path[0] | 0x20) <= 'z');
  if (drive) return data_path;
  std::string kept;
  if (!data_path.empty() && (data_path[0] == '/' || data_path[0] == '\\')) kept = work;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= data_path.size(); ++i) {
    if (i < data_path.size() && data_path[i] != '/' && data_path[i] != '\\') continue;
    const std::string part = data_path.substr(start, i - start);
    kept += part == ".." ? "__" : part;
    if (i < data_path.size()) kept += data_path[i];
    start = i + 1;
  }
  return kept;
}

// Standard error is no terminal, as a script's is: the line that ends a
// failing run is written.
int NoTerminalOnStandardError(int fd, struct termios* modes) {
  if (fd == 2) {
    errno = ENOTTY;
    return -1;
  }
  return mirvak::RealSystemCalls().tcgetattr(fd, modes);
}

int TrackingClose(int fd) {
  open_descriptors.erase(std::remove(open_descriptors.begin(), open_descriptors.end(), fd),
                         open_descriptors.end());
  if (fd == failing_write_fd) failing_write_fd = -1;
  return mirvak::RealSystemCalls().close(fd);
}

// The run under test; each input starts it afresh.
mirvak::BroadcastRun run;

struct Results {
  bool config_loaded = false;
  bool roster_opened = false;
  mirvak::Failure open_failure;
  bool counted = false;
  unsigned active_nodes = 0;
  std::uint32_t roster_size = 0;
  int walk_status = -1;
};

void LoadConfig(void* context) {
  static_cast<Results*>(context)->config_loaded = mirvak::LoadBbsConfig(run).number == 0;
}
void OpenRoster(void* context) {
  auto& results = *static_cast<Results*>(context);
  results.open_failure = mirvak::OpenNodeRoster(run);
  results.roster_opened = results.open_failure.number == 0;
}
void Count(void* context) {
  auto& results = *static_cast<Results*>(context);
  results.active_nodes = mirvak::CountActiveNodes(run);
  results.counted = true;
  results.roster_size = mirvak::RosterSize(run);
}
void Walk(void* context) {
  static_cast<Results*>(context)->walk_status = mirvak::SendBroadcast(run);
}

bool IsActive(const std::string& roster, std::size_t index) {
  return roster[index * kNodeSize] != 0 || roster[index * kNodeSize + 1] != 0;
}

// What a read of record `index` of the roster gets, with the planned fault of
// the phase: a whole record, nothing (the end), part of one, or an error.
enum class Got { kRecord, kNothing, kPart, kError };
Got ReadOf(const std::string& roster, std::size_t index, bool in_walk) {
  const std::size_t offset = index * kNodeSize;
  const std::size_t there = roster.size() > offset ? roster.size() - offset : 0;
  const RosterFault& fault = roster_fault;
  if (fault.kind != ReadFault::kNone && fault.in_walk == in_walk && fault.record == index) {
    if (fault.kind == ReadFault::kError) return Got::kError;
    if (fault.kind == ReadFault::kNothing || there == 0) return Got::kNothing;
    return Got::kPart;
  }
  if (there == 0) return Got::kNothing;
  return there < kNodeSize ? Got::kPart : Got::kRecord;
}

// How the count ends by the bytes (-1: it returns, else the exit status),
// and the active nodes it finds.
int ReferenceCount(const std::string& roster, unsigned& active) {
  active = 0;
  for (std::size_t index = 0; index < kNodeRecords; ++index) {
    const Got got = ReadOf(roster, index, false);
    if (got == Got::kError) return 31;
    if (got == Got::kPart) return 100;
    if (got == Got::kNothing) break;
    if (IsActive(roster, index)) ++active;
  }
  // A roster that ends inside a record is a short one however far the count read.
  return roster.size() % kNodeSize != 0 ? 100 : -1;
}

// The walk by the bytes: the nodes that get the record, those not reached
// (their message file a folder), and how it ends (-1: it returns).
struct ReferenceWalk {
  std::set<int> sent;
  std::vector<int> not_reached;
  int failed_write = 0;  // the node whose write ended the run
  int ended = -1;
};
ReferenceWalk WalkByTheBytes(const std::string& roster, const std::set<int>& folders,
                             int failing_write) {
  ReferenceWalk walk;
  for (std::size_t index = 0; index < kNodeRecords; ++index) {
    const Got got = ReadOf(roster, index, true);
    if (got == Got::kError) walk.ended = 31;
    if (got == Got::kPart) walk.ended = 100;
    if (got != Got::kRecord) break;
    if (!IsActive(roster, index)) continue;
    const int node = static_cast<int>(index) + 1;
    if (folders.count(node) != 0) {
      walk.not_reached.push_back(node);
    } else if (node == failing_write) {
      walk.failed_write = node;
      walk.ended = 31;
      break;
    } else {
      walk.sent.insert(node);
    }
  }
  return walk;
}

// The nodes of "not reached: node 2 (why), node 5 (why)", each why naming
// its node's message file; empty when the line is not of that form.
std::vector<int> NodesNotReached(std::string_view line) {
  constexpr std::string_view kStart = "mirvak: not reached: ";
  std::vector<int> nodes;
  if (!line.starts_with(kStart) || !line.ends_with("\n")) return {};
  line.remove_prefix(kStart.size());
  line.remove_suffix(1);
  while (!line.empty()) {
    if (!nodes.empty()) {
      if (!line.starts_with(", ")) return {};
      line.remove_prefix(2);
    }
    if (!line.starts_with("node ")) return {};
    line.remove_prefix(5);
    int node = 0;
    while (!line.empty() && line[0] >= '0' && line[0] <= '9') {
      node = node * 10 + (line[0] - '0');
      line.remove_prefix(1);
    }
    if (!line.starts_with(" (")) return {};
    // The why, up to its closing parenthesis: it holds parentheses of its own.
    std::size_t depth = 0;
    std::size_t end = 1;
    for (; end < line.size(); ++end) {
      if (line[end] == '(') ++depth;
      if (line[end] == ')' && --depth == 0) break;
    }
    if (end == line.size()) return {};
    const std::string_view why = line.substr(2, end - 2);
    if (why.find("MESSAGE." + std::to_string(node)) == std::string_view::npos) return {};
    nodes.push_back(node);
    line.remove_prefix(end + 1);
  }
  return nodes;
}

// The message files in `folder`, by node: a folder is "/".
std::map<int, std::string> MessageFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<int, std::string> files;
  std::error_code error;
  for (fs::directory_iterator it(folder.empty() ? "." : folder, error), end; !error && it != end;
       it.increment(error)) {
    const int node = MessageNode(it->path().filename().string());
    if (node == 0) continue;
    if (it->is_directory()) {
      files[node] = "/";
      continue;
    }
    std::ifstream in(it->path(), std::ios::binary);
    files[node] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  return files;
}

// Whether `fd` is open on the file at `path`.
bool IsFileAt(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && stat(path.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void CheckEnded(int ended, int expected, const char* step) {
  FUZZ_CHECK(kTarget, ended == expected,
             std::string(step) + " ended with " + std::to_string(ended) + ", not " +
                 std::to_string(expected));
}

// The walk over the roster written, in `folder` ("" or "data/"), whose
// message files are as `folders` (folders), `existing` (files holding
// `old_record`) and the rest missing say.
void CheckWalk(const std::string& roster, const std::string& folder, const std::set<int>& folders,
               const std::set<int>& existing, const std::string& old_record, int failing_write,
               Results& results) {
  using namespace mirvak;
  // Keys and screen on /dev/null: the walk's lines go to a plain transcript.
  static const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
  static const bool console_ready = (InitConsole(nowhere, nowhere), true);
  static_cast<void>(console_ready);
  const ReferenceWalk expected = WalkByTheBytes(roster, folders, failing_write);
  walking = true;
  failing_write_node = failing_write;
  ExplainAtEnd("");
  error_output.clear();
  const mode_t mask = umask(0);
  umask(mask);
  const int ended = fuzz::RunTrapped(Walk, &results);
  umask(mask);
  CheckEnded(ended, expected.ended, "SendBroadcast");
  const bool removed = expected.failed_write != 0 &&
                       (existing.count(expected.failed_write) == 0 || old_record.empty());
  if (ended == -1) {
    WriteExplanation();
    const int status = expected.not_reached.empty() ? 0 : 5;
    FUZZ_CHECK(kTarget, results.walk_status == status,
               "the walk ended with " + std::to_string(results.walk_status) + ", not " +
                   std::to_string(status));
    if (expected.not_reached.empty()) {
      FUZZ_CHECK(kTarget, error_output.empty(),
                 "a walk that reached every node said " + error_output);
    } else {
      FUZZ_CHECK(kTarget, NodesNotReached(error_output) == expected.not_reached,
                 "the line does not name the nodes not reached: " + error_output);
    }
  } else {
    // The report, then the line of what failed: of a write that failed, it
    // says whether the file is taken away.
    const std::string start = "Runtime error " + std::to_string(ended) + " at ";
    const std::size_t line_end = error_output.find("\r\n");
    FUZZ_CHECK(kTarget,
               error_output.starts_with(start) && line_end != std::string::npos &&
                   error_output.compare(line_end + 2, 8, "mirvak: ") == 0 &&
                   error_output.find('\n', line_end + 2) == error_output.size() - 1,
               "not a failure report and its line: " + error_output);
    // The nodes not reached before the failure follow its text on the line.
    const std::string removal = expected.not_reached.empty()
                                    ? "; the empty file is removed\n"
                                    : "; the empty file is removed; not reached: node ";
    FUZZ_CHECK(kTarget, (error_output.find(removal) != std::string::npos) == removed,
               removed ? "the report does not say the empty file is removed: " + error_output
                       : "the report says a file is removed: " + error_output);
  }

  std::map<int, std::string> wanted;
  for (const int node : existing) wanted[node] = old_record;
  for (const int node : folders) wanted[node] = "/";
  const std::string record = std::string(1, static_cast<char>(kRecordText.size())) + kRecordText;
  for (const int node : expected.sent) wanted[node] += record;
  if (removed) wanted.erase(expected.failed_write);
  const std::map<int, std::string> files = MessageFiles(folder);
  for (int node = 1; node <= 255; ++node) {
    const auto want = wanted.find(node);
    const auto got = files.find(node);
    const std::string what = "MESSAGE." + std::to_string(node);
    if (want == wanted.end()) {
      FUZZ_CHECK(kTarget, got == files.end(), what + " is there, and should not be");
    } else {
      FUZZ_CHECK(kTarget, got != files.end(), what + " is not there");
      FUZZ_CHECK(kTarget, got->second == want->second,
                 what + " holds " + std::to_string(got->second.size()) + " bytes, not the " +
                     std::to_string(want->second.size()) + " it should");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  mirvak::fuzz::KeepPathsOfTheStart(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  const std::string& work = fuzz::EnterWorkFolder();
  fuzz::ByteReader input(data, size);
  const std::uint8_t where = input.Byte();
  const std::size_t config_size = std::min<std::size_t>(input.Number(2), kMaxConfigSize);
  const char filler = static_cast<char>(input.Byte());
  const std::size_t roster_size = std::min<std::size_t>(input.Number(3), kMaxRosterSize);
  std::string data_path = input.Counted();
  if (where == 0) data_path.clear();
  if (where == 1) data_path = "data/";
  if (where >= 2) {
    // Cut first, so that the bytes kept inside still fit the length byte.
    const bool from_root = !data_path.empty() && (data_path[0] == '/' || data_path[0] == '\\');
    data_path.resize(std::min(data_path.size(), from_root ? 255 - work.size() : 255));
    data_path = KeptInside(data_path, work);
  }
  const std::uint8_t fault = input.Byte();
  roster_fault = {static_cast<ReadFault>(fault & 3), (fault & 4) != 0, input.Byte()};
  const bool empty_files = (fault & 8) != 0;
  std::set<int> folders;
  for (const char node : input.Counted()) folders.insert(static_cast<unsigned char>(node));
  std::set<int> existing;
  for (const char node : input.Counted()) existing.insert(static_cast<unsigned char>(node));
  const int failing_write = input.Byte();
  const std::string pattern = input.Rest();

  std::string config(config_size, filler);
  if (config_size > kDataPathOffset) {
    config[kDataPathOffset] = static_cast<char>(data_path.size());
    config.replace(kDataPathOffset + 1, data_path.size(), data_path);
    config.resize(config_size);
  }
  // The pattern doubled up to the size: a byte-by-byte loop over a roster of
  // 60 KB was most of the target's time.
  std::string roster = pattern.empty() ? std::string(roster_size, '\0') : pattern;
  while (!pattern.empty() && roster.size() < roster_size) roster += roster;
  roster.resize(roster_size, '\0');
  fuzz::RemovePath("data");
  fuzz::RemovePath("MULTNODE.DAT");
  for (const auto& [node, bytes] : MessageFiles(""))
    fuzz::RemovePath("MESSAGE." + std::to_string(node));
  fuzz::WriteFile("RENEGADE.DAT", config);
  fuzz::WriteFile((where <= 1 ? data_path : std::string("data/")) + "MULTNODE.DAT", roster);
  // The message files as the walk finds them: node 0 is no node.
  folders.erase(0);
  existing.erase(0);
  const std::string old_record = empty_files ? "" : "\x03old";
  if (where <= 1) {
    for (const int node : existing) {
      if (folders.count(node) == 0) {
        fuzz::WriteFile(data_path + "MESSAGE." + std::to_string(node), old_record);
      }
    }
    for (const int node : folders) {
      std::filesystem::create_directories(data_path + "MESSAGE." + std::to_string(node));
    }
  }

  ScopedSystemCalls calls;
  calls->openat = TrackingOpenat;
  calls->close = TrackingClose;
  calls->write = FaultingWrite;
  calls->pread = FaultingPread;
  calls->tcgetattr = NoTerminalOnStandardError;
  calls->list_folder = CountingListFolder;
  TakeFailure();
  ExplainAtEnd("");
  error_output.clear();
  roster_fd = -1;
  walking = false;
  roster_fault_met = false;
  nothing_next = false;
  failing_write_node = 0;
  failing_write_fd = -1;
  run = BroadcastRun{};
  DriveFolders mappings;
  mappings.fill(work);
  run.host_tree.mappings = mappings;
  listed.clear();
  // Each input is a run of its own, on a tree of its own.
  Results results;

  const int loaded = fuzz::RunTrapped(LoadConfig, &results);
  if (config_size < kConfigSize) {
    CheckEnded(loaded, 100, "LoadBbsConfig of a short RENEGADE.DAT");
  } else {
    CheckEnded(loaded, -1, "LoadBbsConfig");
    FUZZ_CHECK(kTarget, results.config_loaded, "RENEGADE.DAT was there but not loaded");
    // DataPath is the length byte at 5908 and the characters after it.
    const auto length = static_cast<unsigned char>(config[kDataPathOffset]);
    FUZZ_CHECK(kTarget, DataPath(run).view() == config.substr(kDataPathOffset + 1, length),
               "DataPath is not the bytes at 5908");

    const int opened = fuzz::RunTrapped(OpenRoster, &results);
    CheckEnded(opened, -1, "OpenNodeRoster");
    // The blank screen's line, naming the roster as DataPath spells it.
    if (!results.roster_opened) WriteExplanation();
    // The name as the program forms it, never cut.
    const std::string name = std::string(DataPath(run).view()) + "MULTNODE.DAT";
    const std::string written = (where <= 1 ? data_path : std::string("data/")) + "MULTNODE.DAT";
    bool wrote_it = false;
    if (name.size() > kLongestName) {
      FUZZ_CHECK(kTarget,
                 !results.roster_opened && results.open_failure.number == kFailureNameTooLong,
                 "a roster name of " + std::to_string(name.size()) +
                     " characters was not refused as too long (failure " +
                     std::to_string(results.open_failure.number) + ")");
    } else if (name.find('\0') != std::string::npos) {
      FUZZ_CHECK(kTarget,
                 !results.roster_opened && results.open_failure.number == kFailureFileNotFound,
                 "a roster name holding a NUL did not fail as a missing file (failure " +
                     std::to_string(results.open_failure.number) + ")");
    } else if (where <= 1) {
      FUZZ_CHECK(kTarget, results.roster_opened, "the roster written was not opened");
      wrote_it = IsFileAt(run.NodeRoster.fd, written);
      FUZZ_CHECK(kTarget, wrote_it, "the file opened is not the roster written");
    } else {
      // Any other bytes: the file the name means by a reading of the rules
      // of its own (tree_support.h), where the roster written may or may not
      // be.
      const std::optional<std::string> host = fuzz::Resolve(name, work, mappings).path;
      struct stat status {};
      const bool exists = host && stat(host->c_str(), &status) == 0 && S_ISREG(status.st_mode);
      FUZZ_CHECK(kTarget, results.roster_opened == exists,
                 (exists ? "the roster was there but not opened: " + *host
                         : "a roster that is not there opened, from " + Printable(name)) +
                     ", failure " + std::to_string(results.open_failure.number));
      if (results.roster_opened) {
        FUZZ_CHECK(kTarget, IsFileAt(run.NodeRoster.fd, *host),
                   "the file opened is not the one the name means: " + *host);
        wrote_it = IsFileAt(run.NodeRoster.fd, written);
      }
    }

    // The counts are those of the bytes written, in the file written.
    if (wrote_it) {
      roster_fd = run.NodeRoster.fd;
      unsigned active = 0;
      const int expected = ReferenceCount(roster, active);
      const int counted = fuzz::RunTrapped(Count, &results);
      CheckEnded(counted, expected, "CountActiveNodes");
      if (counted == -1) {
        FUZZ_CHECK(kTarget, results.active_nodes == active, "the active nodes are miscounted");
        FUZZ_CHECK(kTarget, results.roster_size == roster_size / kNodeSize,
                   "RosterSize is not the record count");
      }
      if (counted == -1 && where <= 1)
        CheckWalk(roster, data_path, folders, existing, old_record, failing_write, results);
    }
  }

  CheckPrintable(error_output);
  for (const auto& folder : listed) {
    FUZZ_CHECK(kTarget, listed.count(folder) == 1, "a folder was listed twice in one run");
  }

  // The run's folders are closed with its host tree; what is left open
  // after that, a trapped run left.
  run.host_tree = HostTree{};
  for (const int fd : open_descriptors) RealSystemCalls().close(fd);
  open_descriptors.clear();
  run.NodeRoster = RecordFile{};
  TakeFailure();
  return 0;
}
