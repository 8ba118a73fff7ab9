// One broadcast through the real steps of a run (LoadToolConfig,
// LoadBbsConfig, OpenNodeRoster, CountActiveNodes, SendBroadcast) on a BBS
// tree made from the input inside the target's folder, judged by a walk of
// the bytes written and a snapshot of the whole tree before and after:
// - every active node among records 0 to 254 of a roster of whole records
//   ends with its message file's old bytes and exactly one record, the
//   broadcast as README spells it (the header, the prefix, a blank, the name,
//   the separator, the message and the trailer, cut to 255), in the file the
//   name rule picks (the exact spelling, else the first case variant in byte
//   order, else a new MESSAGE.<n> with the roster's read and write bits);
// - no other file or folder of the tree changes, and a run that stops before
//   the walk (a partial roster record, a data folder or roster missing)
//   changes nothing at all;
// - the outcome is what the faults the input chose call for: a node whose
//   message file is a folder, or whose open is refused, gets its "Unable to
//   Modify MESSAGE.<n>!!" line and the walk goes on, ending with 5 and a line
//   naming every node not reached in roster order; a failed or short write
//   ends the run with its failure number, leaves the file as it was and takes
//   away one that was empty; a failed close ends it after the record is in;
// - each folder is listed at most once a run, a drive is worked out once, and
//   no text on standard error holds a control byte but its line ends.
//
// Input, read from the front (zeros past the end): the layout byte (bits 0-1
// how DataPath names the data folder: relative, a mapped drive, a drive
// worked out, a host path; bits 2-3 the data folder's spelling; bit 4 the
// data folder missing; bit 5 the roster missing; bit 6 the roster's mode
// 0640 rather than 0664; bit 7 mirvak.cfg spelled MIRVAK.CFG), the record
// count (2 bytes, low first, up to 300), the bytes of a partial record after
// them (1 byte, 0 none), the sender's name, the prefix and the message (each
// a length byte and its bytes), the faults (a count byte, then per fault its
// kind, its node and a parameter) and one byte per record: bit 0 active,
// bits 1-2 the marker's bytes, bits 3-5 its message file (missing,
// MESSAGE.<n>, message.<n>, a folder, Message.<n> and message.<n>), bits 6-7
// the file's old bytes. DELIVERY_SHOW=1 prints each input's outcome.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "broadcast/delivery.h"
#include "broadcast/tool_config.h"
#include "console/console.h"
#include "console/screen_model.h"
#include "fuzz_support.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"
#include "tools/scoped_system_calls.h"

namespace {

constexpr char kTarget[] = "delivery";
constexpr std::size_t kConfigSize = 9471;
constexpr std::size_t kDataPathAt = 5908;
constexpr std::size_t kNodeSize = 198;
constexpr std::size_t kNodeRecords = 255;
constexpr std::size_t kMaxRecords = 300;

// ---- The faults the input plants, by node --------------------------------

enum class Fault : std::uint8_t {
  kNone,
  kWriteError,  // EIO
  kDiskFull,    // ENOSPC
  kShortWrite,  // stores part of the record, then says so
  kCloseError,  // EIO, after the record is in
  kOpenRefused  // EACCES
};
constexpr int kFaultKinds = 6;

std::map<int, Fault> faults;                    // by node
std::map<int, unsigned> short_part;             // of a short write: the bytes it stores
std::map<int, int> fault_fds;                   // the open message file of a node with a fault
std::vector<int> open_descriptors;              // what a trapped run leaves open
std::string error_output;                       // what the run wrote to standard error
std::multiset<std::pair<dev_t, ino_t>> listed;  // each folder list_folder was given
int parent_opens = 0;                           // ".." opens: the search for a worked-out drive

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The node whose message file `path` names, in any case; 0 for any other.
int MessageNode(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  constexpr std::string_view kMessage = "message.";
  if (path.size() <= kMessage.size() || path.size() > kMessage.size() + 3) return 0;
  for (std::size_t i = 0; i < kMessage.size(); ++i) {
    if (Lower(path[i]) != kMessage[i]) return 0;
  }
  int node = 0;
  for (const char c : path.substr(kMessage.size())) {
    if (c < '0' || c > '9') return 0;
    node = node * 10 + (c - '0');
  }
  return node;
}

Fault FaultOf(int node) {
  const auto it = faults.find(node);
  return it == faults.end() ? Fault::kNone : it->second;
}

int FaultingOpenat(int folder, const char* path, int flags, mode_t mode) {
  if (std::string_view(path) == "..") ++parent_opens;
  const int node = (flags & O_APPEND) != 0 ? MessageNode(path) : 0;
  if (node != 0 && FaultOf(node) == Fault::kOpenRefused) {
    errno = EACCES;
    return -1;
  }
  const int fd = mirvak::RealSystemCalls().openat(folder, path, flags, mode);
  if (fd < 0) return fd;
  open_descriptors.push_back(fd);
  if (node != 0 && FaultOf(node) != Fault::kNone) fault_fds[fd] = node;
  return fd;
}

ssize_t FaultingWrite(int fd, const void* buffer, std::size_t count) {
  if (fd == 2) {
    error_output.append(static_cast<const char*>(buffer), count);
    return static_cast<ssize_t>(count);
  }
  const auto it = fault_fds.find(fd);
  if (it != fault_fds.end()) {
    switch (FaultOf(it->second)) {
      case Fault::kWriteError:
        errno = EIO;
        return -1;
      case Fault::kDiskFull:
        errno = ENOSPC;
        return -1;
      case Fault::kShortWrite: {
        const std::size_t part = std::min<std::size_t>(short_part[it->second], count - 1);
        return mirvak::RealSystemCalls().write(fd, buffer, part);
      }
      default:
        break;
    }
  }
  return mirvak::RealSystemCalls().write(fd, buffer, count);
}

int FaultingClose(int fd) {
  open_descriptors.erase(std::remove(open_descriptors.begin(), open_descriptors.end(), fd),
                         open_descriptors.end());
  const auto it = fault_fds.find(fd);
  const bool fails = it != fault_fds.end() && FaultOf(it->second) == Fault::kCloseError;
  if (it != fault_fds.end()) fault_fds.erase(it);
  const int closed = mirvak::RealSystemCalls().close(fd);
  if (!fails) return closed;
  errno = EIO;
  return -1;
}

int CountingListFolder(int folder, std::vector<std::string>* names) {
  struct stat status {};
  if (fstat(folder, &status) == 0) listed.insert({status.st_dev, status.st_ino});
  return mirvak::RealSystemCalls().list_folder(folder, names);
}

// Standard error is no terminal, as a script's is: the lines that end a
// failing run are written.
int NoTerminalOnStandardError(int fd, struct termios* modes) {
  if (fd == 2) {
    errno = ENOTTY;
    return -1;
  }
  return mirvak::RealSystemCalls().tcgetattr(fd, modes);
}

// ---- The tree ------------------------------------------------------------

// Every file and folder under `root`, by path: "/" for a folder, "|" and its
// bytes for a file, "?" for anything else; a file's mode after a "#".
using Snapshot = std::map<std::string, std::string>;

void Take(const std::string& root, const std::string& relative, Snapshot& shot) {
  DIR* dir = opendir((root + relative).c_str());
  if (dir == nullptr) mirvak::fuzz::Fail(kTarget, "cannot list " + root + relative);
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = relative + "/" + name;
    struct stat status {};
    if (lstat((root + path).c_str(), &status) != 0) mirvak::fuzz::Fail(kTarget, "lstat " + path);
    if (S_ISDIR(status.st_mode)) {
      shot[path] = "/";
      Take(root, path, shot);
    } else if (S_ISREG(status.st_mode)) {
      std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
      const int fd = open((root + path).c_str(), O_RDONLY | O_CLOEXEC);
      const ssize_t got = fd < 0 ? -1 : read(fd, bytes.data(), bytes.size());
      if (fd >= 0) close(fd);
      if (got != static_cast<ssize_t>(bytes.size())) mirvak::fuzz::Fail(kTarget, "read " + path);
      shot[path] = "|" + bytes;
    } else {
      shot[path] = "?";
    }
  }
  closedir(dir);
}

std::string ModeOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "none";
  return std::to_string(status.st_mode & 07777);
}

void Write(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) mirvak::fuzz::Fail(kTarget, "cannot create " + path);
  const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!whole) mirvak::fuzz::Fail(kTarget, "cannot write " + path);
}

void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) mirvak::fuzz::Fail(kTarget, "mkdir " + path);
}

std::string Clean(std::string text, std::size_t most, bool printable) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (printable ? byte >= 32 && byte <= 126
                  : c != '\r' && c != '\n' && c != '\x1a' && c != '\0') {
      out += c;
    }
  }
  return out.substr(0, most);
}

// ---- The run -------------------------------------------------------------

mirvak::BroadcastRun run;

struct Steps {
  mirvak::Failure config_open, roster_open;
  int walk_status = -1;
  int stage = 0;  // the steps that returned
  int parent_opens_before_walk = 0;
};

void RunSteps(void* context) {
  auto& steps = *static_cast<Steps*>(context);
  mirvak::LoadToolConfig(run);
  steps.stage = 1;
  steps.config_open = mirvak::LoadBbsConfig(run);
  if (steps.config_open.number != 0) return;
  steps.stage = 2;
  steps.roster_open = mirvak::OpenNodeRoster(run);
  if (steps.roster_open.number != 0) return;
  steps.stage = 3;
  mirvak::CountActiveNodes(run);
  steps.stage = 4;
  steps.parent_opens_before_walk = parent_opens;
  mirvak::ShowDrawn();
  steps.walk_status = mirvak::SendBroadcast(run);
  steps.stage = 5;
}

// The rows of the screen model, trailing blanks dropped.
std::vector<std::string> ScreenRows() {
  const mirvak::ScreenModel& screen = mirvak::the_console.screen;
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.height; ++row) {
    std::string text;
    for (int column = 1; column <= screen.width; ++column) {
      const mirvak::Cell& cell = mirvak::CellAt(screen, column, row);
      text += cell.drawn ? static_cast<char>(cell.character) : ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

// No byte of standard error is a control but the line ends (CR LF after the
// report, LF after a line), nor DEL, nor a C1 control in UTF-8.
void CheckPrintable(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool line_end =
        byte == '\n' || (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) < 0xA0;
    FUZZ_CHECK(kTarget, line_end || (byte >= 0x20 && byte != 0x7F && !c1),
               "standard error holds byte " + std::to_string(byte) + ": " + text);
  }
}

// Whether `text` names the nodes `nodes`, each as "node <n> (", in order.
bool NamesInOrder(const std::string& text, const std::vector<int>& nodes) {
  std::size_t at = 0;
  for (const int node : nodes) {
    at = text.find("node " + std::to_string(node) + " (", at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  mirvak::fuzz::KeepPathsOfTheStart(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  const std::string& work = fuzz::EnterWorkFolder();
  // Keys and screen on /dev/null: the walk's lines go to the screen model.
  static const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
  static const bool console_ready = (InitConsole(nowhere, nowhere), true);
  static_cast<void>(console_ready);

  fuzz::ByteReader input(data, size);
  const std::uint8_t layout = input.Byte();
  const int form = layout & 3;
  static constexpr const char* kDataSpellings[] = {"DATA", "data", "Data", "DATA"};
  const std::string data_name = kDataSpellings[(layout >> 2) & 3];
  // A drive worked out from a tree without its data folder would be looked
  // for above the target's folder.
  const bool data_missing = (layout & 0x10) != 0 && form != 2;
  const bool roster_missing = (layout & 0x20) != 0;
  const mode_t roster_mode = (layout & 0x40) != 0 ? 0640 : 0664;
  const std::string config_name = (layout & 0x80) != 0 ? "MIRVAK.CFG" : "mirvak.cfg";
  const std::size_t records = std::min<std::size_t>(input.Number(2), kMaxRecords);
  const std::size_t partial = input.Byte() % kNodeSize;
  const std::string name = Clean(input.Counted(), 255, false);
  const std::string prefix = Clean(input.Counted(), 255, false);
  const std::string message = Clean(input.Counted(), 65, true);
  faults.clear();
  short_part.clear();
  for (int count = input.Byte() % 5; count > 0; --count) {
    const auto kind = static_cast<Fault>(1 + input.Byte() % (kFaultKinds - 1));
    const int node = input.Byte();
    const unsigned parameter = input.Byte();
    if (node == 0 || faults.count(node) != 0) continue;
    faults[node] = kind;
    short_part[node] = parameter;
  }
  std::vector<std::uint8_t> kinds(records);
  for (std::uint8_t& kind : kinds) kind = input.Byte();

  // The tree: the main folder rg, the data folder in it.
  const std::string root = work + "/t";
  fuzz::RemovePath(root);
  MakeFolder(root);
  const std::string main_folder = root + "/rg";
  MakeFolder(main_folder);
  const std::string data_folder = main_folder + "/" + data_name;
  std::string config_text = name + "\r\n" + prefix + "\r\n";
  std::string data_path;
  switch (form) {
    case 0:
      data_path = "DATA\\";
      break;
    case 1:
      data_path = "C:\\DATA\\";
      config_text += "c:\t" + main_folder + "\r\n";
      break;
    case 2:
      data_path = "C:\\RG\\DATA\\";
      break;
    default:
      data_path = data_folder + "/";
      break;
  }
  Write(main_folder + "/" + config_name, config_text);
  std::string config(kConfigSize, '\0');
  config[kDataPathAt] = static_cast<char>(data_path.size());
  config.replace(kDataPathAt + 1, data_path.size(), data_path);
  Write(main_folder + "/RENEGADE.DAT", config);

  std::string roster(records * kNodeSize + partial, '\x55');
  // The file each record's node would get its record in, "" when missing;
  // the old bytes of each.
  std::vector<std::string> file_of(records);
  std::vector<bool> is_folder(records);
  std::vector<bool> active(records);
  if (!data_missing) {
    MakeFolder(data_folder);
    for (std::size_t index = 0; index < records; ++index) {
      const std::uint8_t kind = kinds[index];
      static constexpr std::uint8_t kMarkers[4][2] = {{1, 0}, {0, 1}, {0xFF, 0xFF}, {0, 0x80}};
      active[index] = (kind & 1) != 0;
      roster[index * kNodeSize] =
          active[index] ? static_cast<char>(kMarkers[(kind >> 1) & 3][0]) : 0;
      roster[index * kNodeSize + 1] =
          active[index] ? static_cast<char>(kMarkers[(kind >> 1) & 3][1]) : 0;
      const std::string number = std::to_string(index + 1);
      static const std::string kOld[4] = {"", "\x03old",
                                          "\x05"
                                          "12345\x01",
                                          std::string(300, '\x02')};
      const std::string& old = kOld[kind >> 6];
      switch ((kind >> 3) & 7) {
        case 1:
          file_of[index] = "MESSAGE." + number;
          Write(data_folder + "/" + file_of[index], old);
          break;
        case 2:
          file_of[index] = "message." + number;
          Write(data_folder + "/" + file_of[index], old);
          break;
        case 3:
          file_of[index] = "MESSAGE." + number;
          is_folder[index] = true;
          MakeFolder(data_folder + "/" + file_of[index]);
          break;
        case 4:
          // Neither is the exact spelling: the first in byte order is taken.
          file_of[index] = "Message." + number;
          Write(data_folder + "/" + file_of[index], old);
          Write(data_folder + "/message." + number, "\x01x");
          break;
        default:
          break;
      }
    }
    if (!roster_missing) {
      Write(data_folder + "/MULTNODE.DAT", roster);
      chmod((data_folder + "/MULTNODE.DAT").c_str(), roster_mode);
    }
  }
  if (chdir(main_folder.c_str()) != 0) fuzz::Fail(kTarget, "cannot enter " + main_folder);
  Snapshot before;
  Take(root, "", before);

  // What the bytes call for.
  std::string text =
      "\x07|15Mirvak/2 |131.11\xE1%lf" + prefix + " " + name + " :%LF|10*|15 " + message + "%LF";
  text.resize(std::min<std::size_t>(text.size(), 255));
  const std::string record = std::string(1, static_cast<char>(text.size())) + text;
  Snapshot wanted = before;
  int expected_end = -1;
  int expected_status = 0;
  int expected_stage = 5;
  std::vector<int> not_reached;
  bool removed = false;
  if (data_missing || roster_missing) {
    expected_stage = 2;
  } else if (partial != 0) {
    expected_end = 100;
    expected_stage = 3;
  } else {
    const std::string data_relative = "/rg/" + data_name + "/";
    for (std::size_t index = 0; index < std::min(records, kNodeRecords); ++index) {
      if (!active[index]) continue;
      const int node = static_cast<int>(index) + 1;
      const Fault fault = FaultOf(node);
      if (is_folder[index] || fault == Fault::kOpenRefused) {
        not_reached.push_back(node);
        continue;
      }
      const bool created = file_of[index].empty();
      const std::string path =
          data_relative + (created ? "MESSAGE." + std::to_string(node) : file_of[index]);
      const std::string old = created ? "" : wanted[path].substr(1);
      if (fault == Fault::kNone || fault == Fault::kCloseError) {
        wanted[path] = "|" + old + record;
        if (created) wanted[path + "#"] = std::to_string(roster_mode & 0666);
        if (fault == Fault::kCloseError) {
          expected_end = 31;
          break;
        }
        continue;
      }
      // A failed write leaves what was there, and takes away a file that
      // held nothing.
      expected_end = fault == Fault::kWriteError ? 31 : fault == Fault::kDiskFull ? 144 : 101;
      removed = old.empty();
      if (removed) wanted.erase(path);
      break;
    }
    if (!not_reached.empty()) expected_status = 5;
  }

  ScopedSystemCalls calls;
  calls->openat = FaultingOpenat;
  calls->close = FaultingClose;
  calls->write = FaultingWrite;
  calls->list_folder = CountingListFolder;
  calls->tcgetattr = NoTerminalOnStandardError;
  TakeFailure();
  ExplainAtEnd("");
  error_output.clear();
  fault_fds.clear();
  listed.clear();
  parent_opens = 0;
  ClearScreen();
  run = BroadcastRun{};
  run.MessageText = ShortString(message);
  const mode_t mask = umask(022);
  Steps steps;
  const int ended = fuzz::RunTrapped(RunSteps, &steps);
  umask(mask);
  if (ended == -1) WriteExplanation();

  const std::string context = "\n  DataPath " + data_path + "\n  standard error: " + error_output;
  if (std::getenv("DELIVERY_SHOW") != nullptr) {
    std::fprintf(stderr, "ended %d, stage %d, status %d, not reached %zu%s\n", ended, steps.stage,
                 steps.walk_status, not_reached.size(), context.c_str());
  }
  FUZZ_CHECK(kTarget, ended == expected_end,
             "the run ended with " + std::to_string(ended) + ", not " +
                 std::to_string(expected_end) + context);
  if (ended == -1) {
    FUZZ_CHECK(kTarget, steps.stage == expected_stage,
               "the run stopped after step " + std::to_string(steps.stage) + ", not " +
                   std::to_string(expected_stage) + context);
  }
  FUZZ_CHECK(kTarget, run.SenderName.view() == name && run.SenderPrefix.view() == prefix,
             "the name and prefix are not " + config_name + "'s lines" + context);
  if (expected_stage == 2 && ended == -1) {
    const int number = steps.roster_open.number;
    FUZZ_CHECK(kTarget, number == 2 || number == 3,
               "a roster not there failed with " + std::to_string(number) + context);
  }
  if (expected_stage == 5 && ended == -1) {
    FUZZ_CHECK(kTarget, steps.walk_status == expected_status,
               "the walk ended with " + std::to_string(steps.walk_status) + ", not " +
                   std::to_string(expected_status) + context);
    if (not_reached.empty()) {
      FUZZ_CHECK(kTarget, error_output.empty(), "a walk that reached every node said" + context);
    } else {
      FUZZ_CHECK(kTarget,
                 error_output.starts_with("mirvak: not reached: ") &&
                     NamesInOrder(error_output, not_reached) &&
                     error_output.find('\n') == error_output.size() - 1,
                 "the line does not name the nodes not reached" + context);
    }
  }
  if (ended != -1) {
    const std::string start =
        "Runtime error " + std::to_string(ended == 144 ? -112 : ended) + " at ";
    FUZZ_CHECK(kTarget,
               error_output.starts_with(start) &&
                   error_output.find("\r\nmirvak: ") != std::string::npos &&
                   error_output.ends_with("\n"),
               "not a failure report and its line" + context);
    FUZZ_CHECK(kTarget,
               (error_output.find("; the empty file is removed") != std::string::npos) == removed,
               std::string(removed ? "the report does not say" : "the report says") +
                   " the empty file is removed" + context);
    FUZZ_CHECK(kTarget, NamesInOrder(error_output, not_reached),
               "the report does not name the nodes not reached" + context);
  }
  CheckPrintable(error_output);

  // The screen: one "Unable to Modify" line per node not reached, in order
  // (the last ones, when they scrolled the first away).
  std::vector<std::string> lines;
  for (const std::string& row : ScreenRows()) {
    if (row.starts_with("Unable")) lines.push_back(row);
  }
  const std::size_t shown = std::min<std::size_t>(not_reached.size(), 20);
  FUZZ_CHECK(kTarget, lines.size() >= shown && lines.size() <= not_reached.size(),
             std::to_string(lines.size()) + " \"Unable to Modify\" lines for " +
                 std::to_string(not_reached.size()) + " nodes not reached" + context);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int node = not_reached[not_reached.size() - lines.size() + i];
    FUZZ_CHECK(kTarget, lines[i] == "Unable to Modify MESSAGE." + std::to_string(node) + "!!",
               "the line \"" + lines[i] + "\" for node " + std::to_string(node) + context);
  }

  // Each folder listed once, however many names went through it.
  for (const auto& folder : listed) {
    FUZZ_CHECK(kTarget, listed.count(folder) == 1, "a folder was listed twice" + context);
  }

  // A drive is worked out once: the message files' names find it known.
  if (steps.stage == 5) {
    FUZZ_CHECK(kTarget, parent_opens == steps.parent_opens_before_walk,
               "the walk looked for the drive again" + context);
  }

  // The tree, file by file: a created file's mode is the roster's bits.
  Snapshot after;
  Take(root, "", after);
  for (auto it = wanted.begin(); it != wanted.end();) {
    if (!it->first.ends_with("#")) {
      ++it;
      continue;
    }
    const std::string path = it->first.substr(0, it->first.size() - 1);
    FUZZ_CHECK(
        kTarget, ModeOf(root + path) == it->second,
        path + " was created with mode " + ModeOf(root + path) + ", not " + it->second + context);
    it = wanted.erase(it);
  }
  for (const auto& [path, bytes] : after) {
    const auto want = wanted.find(path);
    FUZZ_CHECK(kTarget, want != wanted.end(), path + " is there, and should not be" + context);
    FUZZ_CHECK(kTarget, want->second == bytes,
               path + " holds " + std::to_string(bytes.size() - 1) + " bytes, not the " +
                   std::to_string(want->second.size() - 1) + " it should" + context);
  }
  for (const auto& [path, bytes] : wanted) {
    FUZZ_CHECK(kTarget, after.count(path) != 0, path + " is gone" + context);
  }

  run = BroadcastRun{};
  for (const int fd : open_descriptors) RealSystemCalls().close(fd);
  open_descriptors.clear();
  TakeFailure();
  return 0;
}
