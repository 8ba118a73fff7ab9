// The benchmark: runs mirvak in a BBS of 255 active nodes and prints one table
// of what it costs, every figure from this run, next to its reference (a lower
// bound or the floor program) and the goal.
//
//   bench_driver --mirvak PATH --floor PATH [--work DIR] [--runs N]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_bbs.h"
#include "pty_run.h"
#include "screen_bound.h"
#include "tool_output.h"

namespace mirvak::bench {
namespace {

namespace fs = std::filesystem;

// Also the divisor of the per-node figures and the count that every delivery check expects.
constexpr int kNodes = 255;
constexpr int kWalks = 2;  // the count for the screen and the delivery
const std::string kMessage = "hello";

// The two program paths have no default and must be given on the command line; the other options
// may be left out.
struct Options {
  std::string mirvak;
  std::string floor;
  std::string work = "bench-work";
  int runs = 21;
};

// Arguments are taken in pairs of name and value. An even argc means a name without its value:
// with argc 4 the loop reads the pair at 1 and 2, skips the lone word at 3, and the final test
// rejects the line.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--mirvak") {
      options.mirvak = value;
    } else if (name == "--floor") {
      options.floor = value;
    } else if (name == "--work") {
      options.work = value;
    } else if (name == "--runs") {
      // atoi gives 0 for text that is no number, and the lower limit of 1 ensures that the medians
      // have a value to work on.
      options.runs = std::max(1, std::atoi(value.c_str()));
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !options.mirvak.empty() && !options.floor.empty();
}

// The name goes into a shell command unquoted, so pass only plain literal tool names.
bool Installed(const char* tool) {
  const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. Of 21
// values the one at index 10 is returned; of 4, the mean of those at 1 and 2.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The cells are finished text, and rows are filled by position, so a change in the order of the
// fields must be made in every push_back as well.
struct Row {
  std::string figure, mirvak, reference, ratio, goal, detail;
};

// Goes over the rows twice, first to find the widest cell of each column and then to print. Only
// five widths are kept because the detail comes last and needs no padding.
void PrintTable(const std::vector<Row>& rows) {
  const Row head{"figure", "mirvak", "reference", "ratio", "goal", "detail"};
  std::size_t width[5] = {};
  auto widen = [&width](const Row& row) {
    const std::string* cells[5] = {&row.figure, &row.mirvak, &row.reference, &row.ratio, &row.goal};
    for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], cells[i]->size());
  };
  widen(head);
  for (const Row& row : rows) widen(row);
  auto print = [&width](const Row& row) {
    std::printf("%-*s  %*s  %-*s  %*s  %-*s  %s\n", static_cast<int>(width[0]), row.figure.c_str(),
                static_cast<int>(width[1]), row.mirvak.c_str(), static_cast<int>(width[2]),
                row.reference.c_str(), static_cast<int>(width[3]), row.ratio.c_str(),
                static_cast<int>(width[4]), row.goal.c_str(), row.detail.c_str());
  };
  print(head);
  for (const Row& row : rows) print(row);
}

// A listing opens its folder with O_DIRECTORY to read it; the folders the
// names are walked through are held with O_PATH, O_DIRECTORY or not. Only
// the opens count: the flags strace shows for other calls hold it too.
constexpr char kListingOpen[] = "O_DIRECTORY";
constexpr char kHeldFolder[] = "O_PATH";

bool IsListingOpen(const std::string& line) {
  return line.find("openat(") != std::string::npos &&
         line.find(kListingOpen) != std::string::npos &&
         line.find(kHeldFolder) == std::string::npos;
}

// The listings a trace makes.
long ListingOpens(const std::string& trace) {
  long count = 0;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) count += IsListingOpen(line) ? 1 : 0;
  return count;
}

// The folders a trace opens to list, by the path strace resolved each
// descriptor to ("= 6</path>").
std::size_t ListedFolders(const std::string& trace) {
  std::set<std::string> folders;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    if (!IsListingOpen(line)) continue;
    const std::size_t start = line.rfind('<');
    const std::size_t end = line.rfind('>');
    if (start != std::string::npos && end > start)
      folders.insert(line.substr(start + 1, end - start - 1));
  }
  return std::max<std::size_t>(folders.size(), 1);
}

class Bench {
 public:
  // The work folder is made absolute because the measured programs start in another folder, and
  // the paths built from it are handed to them.
  explicit Bench(const Options& options)
      : options_(options),
        work_(fs::absolute(options.work).string()),
        bbs_(work_ + "/bbs"),
        data_(bbs_ + "/data/"),
        record_(BroadcastRecord(kMessage)) {}

  int Run() {
    fs::create_directories(work_);
    if (!MakeBbs(bbs_, kNodes)) return 1;
    std::vector<Row> rows;
    // The chain stops at the first measurement that fails, and then no table is printed.
    // TerminalBytes must stay at the front, since the later floor runs read the screen.bin and
    // record.bin it writes.
    if (!TerminalBytes(rows) || !WritesPerFrame(rows) || !SystemCalls(rows) ||
        !EmulatorTree(rows) || !Instructions(rows) || !WallTime(rows) || !LargeMessageFiles(rows) ||
        !LargeRoster(rows)) {
      return 1;
    }
    std::printf("mirvak benchmark: %dx%d xterm-256color, %d active nodes, message \"%s\"\n",
                kColumns, kRows, kNodes, kMessage.c_str());
    PrintTable(rows);
    return 0;
  }

 private:
  // A run of mirvak (or of `wrapper` + mirvak) from a BBS without message files.
  PtyRun RunMirvak(const std::string& keys, const std::vector<std::string>& wrapper = {},
                   std::uintmax_t prefill = 0) {
    // Without this, records left by an earlier run would be mistaken for, or added to, those of
    // this one. Prefilling has to follow the removal, which would otherwise delete the new files.
    RemoveMessageFiles(bbs_);
    if (prefill > 0) PrefillMessageFiles(bbs_, kNodes, prefill);
    std::vector<std::string> argv = wrapper;
    // The child changes to the BBS folder before it executes the program, so a relative path would
    // no longer lead there. A wrapper such as strace stands in front and gets this path as its
    // command.
    argv.push_back(fs::absolute(options_.mirvak).string());
    return RunUnderPty(argv, keys, bbs_, work_ + "/mirvak.err");
  }

  PtyRun RunFloor(const std::vector<std::string>& wrapper = {}) {
    RemoveMessageFiles(bbs_);
    std::vector<std::string> argv = wrapper;
    // The floor program appends the file names directly to the data folder's path, so data_ has to
    // keep its final slash. It reads no keys, which is why the key string is empty.
    argv.insert(argv.end(), {fs::absolute(options_.floor).string(), work_ + "/screen.bin",
                             work_ + "/record.bin", data_, std::to_string(kNodes)});
    return RunUnderPty(argv, "", bbs_, work_ + "/floor.err");
  }

  // Looks at the files now on disk, so it must be called before another run clears them. A zero
  // exit status alone is not enough: each of the 255 files must also equal the record exactly.
  bool Delivered(const PtyRun& run, const char* what) {
    const int holding = NodesHolding(bbs_, kNodes, record_);
    if (run.exit_status == 0 && holding == kNodes) return true;
    std::fprintf(stderr, "bench: %s exited with %d and delivered to %d of %d nodes\n", what,
                 run.exit_status, holding, kNodes);
    return false;
  }

  bool TerminalBytes(std::vector<Row>& rows) {
    // Keys from a pipe that hold no message send nothing, and say so with
    // status 1.
    const PtyRun enter = RunMirvak("\r");
    const std::string said = ReadWholeFile(work_ + "/mirvak.err");
    if (enter.exit_status != 1 || said != "mirvak: nothing sent: the input held no message\n") {
      std::fprintf(stderr, "bench: mirvak with Enter only exited with %d, not 1, saying \"%s\"\n",
                   enter.exit_status, said.c_str());
      return false;
    }
    const ScreenBound bound = BoundOfFinalScreen(enter.output);
    const auto sent = static_cast<double>(enter.output.size());
    rows.push_back({"terminal bytes, screen and field", std::to_string(enter.output.size()),
                    "bound " + std::to_string(bound.bytes), Fixed(sent / bound.bytes, 2), "<= 1.15",
                    std::to_string(bound.non_blank_cells) + " cells, " +
                        std::to_string(bound.colour_changes) + " colour changes, " +
                        std::to_string(bound.rows) + " rows; Enter only"});

    // The screen of the delivering run, for the floor to write.
    const PtyRun hello = RunMirvak(kMessage + "\r");
    if (!Delivered(hello, "mirvak")) return false;
    WriteWholeFile(work_ + "/screen.bin", hello.output);
    WriteWholeFile(work_ + "/record.bin", record_);
    return true;
  }

  // The terminal's writes, frame by frame: a frame is what the program shows
  // before it waits for a key (the keys come from a pipe, one read of one
  // byte each), before the delivery walk (the first message file's open) and
  // at the end. From the trace, the writes on the terminal between two of
  // those are one frame's.
  bool WritesPerFrame(std::vector<Row>& rows) {
    // A missing tool leaves a row of dashes and counts as success, so the other figures are still
    // measured.
    if (!Installed("strace")) {
      rows.push_back({"writes per frame", "-", "-", "-", "-", "strace is not installed"});
      return true;
    }
    const std::string trace = work_ + "/strace-frames.txt";
    // The matching below relies on these options: -y prints the path or pipe behind a descriptor,
    // and without -f no process number stands in front of the call's name.
    const std::vector<std::string> strace = {"strace", "-y", "-qq", "-e", "trace=read,write,openat",
                                             "-o",     trace};
    if (!Delivered(RunMirvak(kMessage + "\r", strace), "mirvak under strace")) return false;
    // Starts with one entry, so writes made before the first key is awaited count as the first
    // frame.
    std::vector<int> frames(1, 0);
    std::istringstream lines(ReadWholeFile(trace));
    std::string line;
    bool walking = false;
    while (std::getline(lines, line)) {
      if (line.starts_with("write(1</dev/pts/")) ++frames.back();
      // Each read of a key closes the current frame and opens the next. Six one-byte reads for
      // "hello\r" and the start of the walk would turn the single entry into eight frames.
      if (line.starts_with("read(0<pipe:")) frames.push_back(0);
      // Only the first open of a message file starts a frame. The 254 that follow would otherwise
      // add empty frames and pull the average down.
      if (!walking && line.starts_with("openat(") && line.find("MESSAGE.") != std::string::npos) {
        walking = true;
        frames.push_back(0);
      }
    }
    const int writes = std::accumulate(frames.begin(), frames.end(), 0);
    // The first frame has its own goal and is left out of this maximum. The size test keeps
    // max_element from being given an empty range, whose result could not be read.
    const int later = frames.size() > 1 ? *std::max_element(frames.begin() + 1, frames.end()) : 0;
    const double per_frame = static_cast<double>(writes) / static_cast<double>(frames.size());
    rows.push_back({"writes per frame", Fixed(per_frame, 2), "1", Fixed(per_frame, 2),
                    "first <= 2, then 1",
                    "first frame " + std::to_string(frames.front()) + ", later ones at most " +
                        std::to_string(later) + "; " + std::to_string(writes) +
                        " writes to the terminal in " + std::to_string(frames.size()) +
                        " frames (strace; keys \"hello\\r\": a wait for each, the walk, the end)"});
    return true;
  }

  bool SystemCalls(std::vector<Row>& rows) {
    if (!Installed("strace")) {
      rows.push_back({"system calls", "-", "-", "-", "-", "strace is not installed"});
      return true;
    }
    const std::string trace = work_ + "/strace.txt";
    const std::vector<std::string> strace = {"strace", "-f", "-C", "-y", "-qq", "-o", trace};
    if (!Delivered(RunMirvak(kMessage + "\r", strace), "mirvak under strace")) return false;
    const std::string mirvak_trace = ReadWholeFile(trace);
    const SyscallCounts messages = CountSyscalls(mirvak_trace, "/MESSAGE.");
    const SyscallCounts roster = CountSyscalls(mirvak_trace, "/MULTNODE.DAT");
    if (!Delivered(RunFloor(strace), "floor under strace")) return false;
    const std::string floor_trace = ReadWholeFile(trace);
    const SyscallCounts floor_messages = CountSyscalls(floor_trace, "/MESSAGE.");

    const double per_node = static_cast<double>(messages.NamedTotal()) / kNodes;
    const double floor_per_node = static_cast<double>(floor_messages.NamedTotal()) / kNodes;
    // The records read are those of both walks over the whole roster; the
    // bytes the roster's reads returned show that they were read, since a
    // read-ahead's count of calls no longer does.
    const long records_read = kWalks * kNodes;
    const long roster_bytes = static_cast<long>(fs::file_size(data_ + "MULTNODE.DAT"));
    if (roster.bytes_read < kWalks * roster_bytes) {
      std::fprintf(stderr, "bench: mirvak read %ld bytes of the roster, not %d walks of %ld\n",
                   roster.bytes_read, kWalks, roster_bytes);
      return false;
    }
    const double per_record = static_cast<double>(roster.NamedTotal()) / records_read;
    rows.push_back({"system calls, whole run", std::to_string(messages.total),
                    "floor " + std::to_string(floor_messages.total), "", "", "strace -f -c"});
    // Beyond the floor's open, write and close, the status call right after
    // the open: only a regular file gets a record.
    rows.push_back({"  per delivered node", Fixed(per_node, 2), "floor " + Fixed(floor_per_node, 2),
                    Fixed(per_node / floor_per_node, 2), "<= 4", Breakdown(messages)});
    rows.push_back({"  per roster record read", Fixed(per_record, 3), "1", Fixed(per_record, 3),
                    "<= 1",
                    Breakdown(roster) + " for " + std::to_string(records_read) + " records (" +
                        std::to_string(kWalks) + " walks, " + std::to_string(roster.bytes_read) +
                        " bytes read)"});
    return true;
  }

  // The same delivery on a BBS laid out as a DOS emulator keeps it, where
  // the odd nodes' files exist in lower case: each node still costs its
  // open, status, write and close, and each folder is listed at most once.
  bool EmulatorTree(std::vector<Row>& rows) {
    if (!Installed("strace")) return true;
    const std::string root = work_ + "/emulator";
    const std::string main_folder = MakeEmulatorBbs(root, kNodes);
    if (main_folder.empty()) return false;
    PrepareEmulatorMessageFiles(root, kNodes);
    const std::string trace = work_ + "/strace-emulator.txt";
    std::vector<std::string> argv = {"strace", "-f", "-C",  "-y",
                                     "-qq",    "-o", trace, fs::absolute(options_.mirvak).string()};
    const PtyRun run = RunUnderPty(argv, kMessage + "\r", main_folder, work_ + "/emulator.err");
    const int holding = EmulatorNodesHolding(root, kNodes, record_);
    if (run.exit_status != 0 || holding != kNodes) {
      std::fprintf(
          stderr,
          "bench: mirvak on the emulator tree exited with %d and delivered to %d of %d nodes\n",
          run.exit_status, holding, kNodes);
      return false;
    }
    const std::string text = ReadWholeFile(trace);
    const SyscallCounts upper = CountSyscalls(text, "/DATA/MESSAGE.");
    const SyscallCounts lower = CountSyscalls(text, "/DATA/message.");
    const long listed = ListingOpens(text);
    const SyscallCounts entries = CountSyscalls(text, "getdents64(");
    const double per_node = static_cast<double>(upper.NamedTotal() + lower.NamedTotal()) / kNodes;
    rows.push_back({"  per node, emulator tree", Fixed(per_node, 2), "floor 3.00",
                    Fixed(per_node / 3, 2), "<= 4",
                    "C:\\RG\\DATA\\, half the files found by case: " + Breakdown(upper) +
                        " (upper); " + Breakdown(lower) + " (lower)"});
    const std::size_t folders = ListedFolders(text);
    rows.push_back({"  listings per folder, emulator tree",
                    Fixed(static_cast<double>(listed) / folders, 2), "", "", "<= 1",
                    std::to_string(listed) + " listings of " + std::to_string(folders) +
                        " folders; " + Breakdown(entries)});
    return true;
  }

  bool Instructions(std::vector<Row>& rows) {
    if (!Installed("valgrind")) {
      rows.push_back({"instructions", "-", "-", "-", "-", "valgrind is not installed"});
      return true;
    }
    const std::string log = work_ + "/callgrind.log";
    // The profile itself is thrown away, as only the total in the log is wanted. Both runs use the
    // same log, so the first count is taken before the floor program runs.
    const std::vector<std::string> callgrind = {
        "valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--log-file=" + log};
    if (!Delivered(RunMirvak(kMessage + "\r", callgrind), "mirvak under callgrind")) {
      return false;
    }
    const long mirvak = CallgrindInstructions(ReadWholeFile(log));
    if (!Delivered(RunFloor(callgrind), "floor under callgrind")) return false;
    const long floor = CallgrindInstructions(ReadWholeFile(log));
    // A count that is not positive is treated as missing, which also keeps the ratio below from
    // dividing by zero.
    if (mirvak <= 0 || floor <= 0) {
      std::fprintf(stderr, "bench: no instruction count in %s\n", log.c_str());
      return false;
    }
    rows.push_back({"instructions, whole run", std::to_string(mirvak),
                    "floor " + std::to_string(floor),
                    Fixed(static_cast<double>(mirvak) / static_cast<double>(floor), 2), "",
                    "callgrind, keys \"hello\\r\" from a pipe"});
    return true;
  }

  // The two programs take turns, so a machine that grows slower or faster during the test affects
  // both alike. The time covers the child process only, not the clearing of files before it or the
  // check after it. Medians keep a few slow runs from moving the result.
  bool WallTime(std::vector<Row>& rows) {
    std::vector<double> mirvak, floor;
    for (int i = 0; i < options_.runs; ++i) {
      const PtyRun run = RunMirvak(kMessage + "\r");
      if (!Delivered(run, "mirvak")) return false;
      mirvak.push_back(run.seconds);
      const PtyRun floor_run = RunFloor();
      if (!Delivered(floor_run, "floor")) return false;
      floor.push_back(floor_run.seconds);
    }
    const double m = Median(mirvak) * 1000;
    const double f = Median(floor) * 1000;
    rows.push_back({"wall time, ms", Fixed(m, 3), "floor " + Fixed(f, 3), Fixed(m / f, 2), "<= 1.5",
                    "median of " + std::to_string(options_.runs) + " runs each, alternating"});
    return true;
  }

  // Appending reads nothing, so the delivery must not slow down with the size
  // of the message files: the same run over files of 10 MB each.
  bool LargeMessageFiles(std::vector<Row>& rows) {
    // Each file has 10,000,000 bytes, so 255 of them come to 2.55 GB in apparent size.
    constexpr std::uintmax_t kLarge = 10u * 1000 * 1000;
    std::vector<double> empty, large;
    for (int i = 0; i < options_.runs; ++i) {
      const PtyRun fresh = RunMirvak(kMessage + "\r");
      if (!Delivered(fresh, "mirvak")) return false;
      empty.push_back(fresh.seconds);
      const PtyRun grown = RunMirvak(kMessage + "\r", {}, kLarge);
      // Delivered cannot be used here: it compares whole files with the record, and these begin
      // with the prefilled bytes.
      const int holding = NodesHoldingAfter(bbs_, kNodes, kLarge, record_);
      if (grown.exit_status != 0 || holding != kNodes) {
        std::fprintf(stderr, "bench: mirvak over 10 MB files exited with %d, %d of %d nodes\n",
                     grown.exit_status, holding, kNodes);
        return false;
      }
      large.push_back(grown.seconds);
    }
    const double e = Median(empty) * 1000;
    const double l = Median(large) * 1000;
    rows.push_back({"wall time, 10 MB message files", Fixed(l, 3), "no files " + Fixed(e, 3),
                    Fixed(l / e, 2), "~ 1",
                    "median of " + std::to_string(options_.runs) +
                        " runs each; 255 files of 10 MB each (sparse)"});
    return true;
  }

  // The walks read only the records that can be nodes, so a roster of 10^6
  // records (zero beyond the 255 active ones) costs what one of 255 does.
  bool LargeRoster(std::vector<Row>& rows) {
    constexpr std::size_t kLargeRoster = 1000 * 1000;
    std::vector<double> plain, large;
    for (int i = 0; i < options_.runs; ++i) {
      // From the second round on, the roster is still at its large size from the round before, so
      // it is cut back ahead of the plain run.
      if (!ResizeRoster(bbs_, kNodes)) return false;
      const PtyRun run = RunMirvak(kMessage + "\r");
      if (!Delivered(run, "mirvak")) return false;
      plain.push_back(run.seconds);
      // Growing the file keeps the 255 active records in front, so the delivery check expects the
      // same nodes as before.
      if (!ResizeRoster(bbs_, kLargeRoster)) return false;
      const PtyRun grown = RunMirvak(kMessage + "\r");
      if (!Delivered(grown, "mirvak over 10^6 roster records")) return false;
      large.push_back(grown.seconds);
    }
    // The last round leaves the large roster behind; this puts the shared BBS back to the size the
    // other measurements use.
    if (!ResizeRoster(bbs_, kNodes)) return false;
    const double p = Median(plain) * 1000;
    const double l = Median(large) * 1000;
    rows.push_back({"wall time, roster of 10^6 records", Fixed(l, 3),
                    std::to_string(kNodes) + " records " + Fixed(p, 3), Fixed(l / p, 2), "<= 1.2",
                    "median of " + std::to_string(options_.runs) +
                        " runs each, alternating; records past 255 zero (sparse)"});
    return true;
  }

  Options options_;
  // Members are initialised in the order declared here, whatever the constructor lists. bbs_ is
  // built from work_ and data_ from bbs_, so these three must keep their order.
  std::string work_;
  std::string bbs_;
  std::string data_;
  std::string record_;
};

}  // namespace
}  // namespace mirvak::bench

// Exits with 2 for a wrong command line, 1 when the setup or a measurement fails, and 0 once the
// table has been printed.
int main(int argc, char** argv) {
  mirvak::bench::Options options;
  if (!mirvak::bench::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_driver --mirvak PATH --floor PATH [--work DIR] [--runs N]\n");
    return 2;
  }
  return mirvak::bench::Bench(options).Run();
}
