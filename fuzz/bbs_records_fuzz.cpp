// The BBS record readers on any RENEGADE.DAT and MULTNODE.DAT bytes and
// sizes: LoadBbsConfig, DataPath, OpenNodeRoster, CountActiveNodes and
// RosterSize against what bbs_files.h says the bytes mean. A file shorter
// than a whole record ends the run with failure 100, as the program does.
// The roster name DataPath forms names no file when it holds a NUL (failure
// 2) or is longer than 255 characters (-206, never cut to another name);
// otherwise the roster opened is the file that name means.
//
// Input: where DataPath points (0: the current folder, 1: "data/", other:
// the bytes given below), RENEGADE.DAT's size (2 bytes, low first), the byte
// its unused bytes hold, MULTNODE.DAT's size (3 bytes, low first), DataPath
// (a length byte and its bytes), then the pattern MULTNODE.DAT repeats.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/bbs_files.h"
#include "broadcast/program_state.h"
#include "fuzz_support.h"
#include "runtime/failure.h"
#include "runtime/host_file_names.h"
#include "runtime/record_file.h"
#include "runtime/system_calls.h"
#include "tools/scoped_system_calls.h"

namespace {

constexpr char kTarget[] = "bbs_records";
constexpr std::size_t kConfigSize = 9471;
constexpr std::size_t kNodeSize = 198;
constexpr std::size_t kMaxConfigSize = 3 * kConfigSize;
constexpr std::size_t kMaxRosterSize = 300 * kNodeSize + kNodeSize - 1;
constexpr std::size_t kLongestName = 255;
constexpr int kFailureFileNotFound = 2;
constexpr int kFailureNameTooLong = -206;

// The descriptors the program opened and has not closed, files and the
// folders it holds: a trapped run leaves them behind.
std::vector<int> open_descriptors;

int TrackingOpenat(int folder, const char* path, int flags, mode_t mode) {
  const int fd = mirvak::RealSystemCalls().openat(folder, path, flags, mode);
  if (fd >= 0) open_descriptors.push_back(fd);
  return fd;
}

// The failure report of a trapped run: the trap gives its number already.
ssize_t QuietReport(int fd, const void* buffer, std::size_t count) {
  if (fd == 2) return static_cast<ssize_t>(count);
  return mirvak::RealSystemCalls().write(fd, buffer, count);
}

int TrackingClose(int fd) {
  open_descriptors.erase(std::remove(open_descriptors.begin(), open_descriptors.end(), fd),
                         open_descriptors.end());
  return mirvak::RealSystemCalls().close(fd);
}

// The run under test; each input starts it afresh.
mirvak::BroadcastRun run;

struct Results {
  bool config_loaded = false;
  bool roster_opened = false;
  mirvak::Failure open_failure;
  bool counted = false;
  std::uint32_t roster_size = 0;
};

void LoadConfig(void* context) {
  static_cast<Results*>(context)->config_loaded = mirvak::LoadBbsConfig(run);
}
void OpenRoster(void* context) {
  auto& results = *static_cast<Results*>(context);
  results.roster_opened = mirvak::OpenNodeRoster(run, &results.open_failure);
}
void Count(void* context) {
  mirvak::CountActiveNodes(run);
  auto& results = *static_cast<Results*>(context);
  results.counted = true;
  results.roster_size = mirvak::RosterSize(run);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  mirvak::fuzz::KeepPathsOfTheStart(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  fuzz::EnterWorkFolder();
  fuzz::ByteReader input(data, size);
  const std::uint8_t where = input.Byte();
  const std::size_t config_size = std::min<std::size_t>(input.Number(2), kMaxConfigSize);
  const char filler = static_cast<char>(input.Byte());
  const std::size_t roster_size = std::min<std::size_t>(input.Number(3), kMaxRosterSize);
  std::string data_path = input.Counted();
  if (where == 0) data_path.clear();
  if (where == 1) data_path = "data/";
  const std::string pattern = input.Rest();

  std::string config(config_size, filler);
  if (config_size > kDataPathOffset) {
    config[kDataPathOffset] = static_cast<char>(data_path.size());
    config.replace(kDataPathOffset + 1, data_path.size(), data_path);
    config.resize(config_size);
  }
  std::string roster(roster_size, '\0');
  for (std::size_t i = 0; i < roster_size && !pattern.empty(); ++i) {
    roster[i] = pattern[i % pattern.size()];
  }
  fuzz::RemovePath("data");
  fuzz::RemovePath("MULTNODE.DAT");
  fuzz::WriteFile("RENEGADE.DAT", config);
  fuzz::WriteFile((where <= 1 ? data_path : std::string("data/")) + "MULTNODE.DAT", roster);

  ScopedSystemCalls calls;
  calls->openat = TrackingOpenat;
  calls->close = TrackingClose;
  calls->write = QuietReport;
  TakeFailure();
  run = BroadcastRun{};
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
      // Any other bytes: the file the name means (host_file_names.h, fuzzed
      // on its own), where the roster written may or may not be.
      const std::optional<std::string> host = HostPathOf(run.host_tree, name);
      struct stat status {};
      const bool exists = host && stat(host->c_str(), &status) == 0 && S_ISREG(status.st_mode);
      FUZZ_CHECK(
          kTarget, results.roster_opened == exists,
          exists ? "the roster was there but not opened" : "a roster that is not there opened");
      if (results.roster_opened) {
        FUZZ_CHECK(kTarget, IsFileAt(run.NodeRoster.fd, *host),
                   "the file opened is not the one the name means");
        wrote_it = IsFileAt(run.NodeRoster.fd, written);
      }
    }

    // The counts are those of the bytes written, in the file written.
    if (wrote_it) {
      const std::size_t records = roster_size / kNodeSize;
      unsigned active = 0;
      for (std::size_t i = 0; i < records && i < kMaxNodes; ++i) {
        active += (roster[i * kNodeSize] != 0 || roster[i * kNodeSize + 1] != 0) ? 1 : 0;
      }
      const int counted = fuzz::RunTrapped(Count, &results);
      if (roster_size % kNodeSize != 0) {
        CheckEnded(counted, 100, "CountActiveNodes of a roster with a partial record");
      } else {
        CheckEnded(counted, -1, "CountActiveNodes");
        FUZZ_CHECK(kTarget, run.ActiveNodeCount == active, "the active nodes are miscounted");
        FUZZ_CHECK(kTarget, results.roster_size == records, "RosterSize is not the record count");
      }
    }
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
