// LoadToolConfig on any bytes of mirvak.cfg: both lines and the drive
// mappings must follow mirvak.cfg's line rules and the mapping lines' rule
// exactly (a reference reading below), and no value may be longer than 255
// characters or hold a CR, a LF or a byte 26.
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "broadcast/broadcast_run.h"
#include "broadcast/tool_config.h"
#include "fuzz_support.h"
#include "host/host_file_names.h"
#include "runtime/failure.h"

namespace {

constexpr char kTarget[] = "tool_config";

// The line rules of tool_config.h, read straight off the bytes.
class ReferenceLines {
 public:
  explicit ReferenceLines(std::string_view bytes) : bytes_(bytes) {}

  std::string Next() {
    std::string line;
    while (at_ < bytes_.size() && line.size() < 255) {
      const char c = bytes_[at_];
      if (c == '\r' || c == '\n' || c == '\x1a') break;
      line += c;
      ++at_;
    }
    // The rest of the line and its end: up to and including a LF, or a CR
    // and a LF right after it; an end-of-text byte stays.
    for (;;) {
      if (AtEnd()) return line;
      const char c = bytes_[at_++];
      if (c == '\n') return line;
      if (c == '\r') break;
    }
    if (at_ < bytes_.size() && bytes_[at_] == '\n') ++at_;
    return line;
  }

  bool AtEnd() const { return at_ == bytes_.size() || bytes_[at_] == '\x1a'; }

  // The text ends at the first NUL from here on.
  void EndAtNul() { bytes_ = bytes_.substr(0, bytes_.find('\0', at_)); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The run under test; each input starts it afresh.
mirvak::BroadcastRun run;

void Load(void*) {
  mirvak::LoadToolConfig(run);
}

void CheckValue(const mirvak::ShortString& value, const std::string& expected, const char* which) {
  const std::string_view seen = value.view();
  FUZZ_CHECK(kTarget, seen.size() <= 255, std::string(which) + " longer than 255");
  FUZZ_CHECK(kTarget, seen.find('\r') == std::string_view::npos, std::string(which) + " holds CR");
  FUZZ_CHECK(kTarget, seen.find('\n') == std::string_view::npos, std::string(which) + " holds LF");
  FUZZ_CHECK(kTarget, seen.find('\x1a') == std::string_view::npos,
             std::string(which) + " holds byte 26");
  FUZZ_CHECK(kTarget, seen == expected, std::string(which) + " is not the line the rules give");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  mirvak::fuzz::KeepPathsOfTheStart(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  fuzz::EnterWorkFolder();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteFile(kToolConfigFileName, bytes);
  TakeFailure();
  run = BroadcastRun{};
  run.SenderName = ShortString("stale");
  run.SenderPrefix = ShortString("stale");
  // The file is there and readable: nothing may end the run.
  const int ended = fuzz::RunTrapped(Load, nullptr);
  FUZZ_CHECK(kTarget, ended == -1, "the run ended with code " + std::to_string(ended));

  // Only the first 64 KiB of mirvak.cfg are its text.
  ReferenceLines reference(bytes.substr(0, 64 * 1024));
  const std::string name = reference.Next();
  const std::string prefix = reference.Next();
  CheckValue(run.SenderName, name, "the name");
  CheckValue(run.SenderPrefix, prefix, "the prefix");

  // Lines 3 and on, up to a NUL: the first "X:<blanks>/folder<blanks>" for
  // each letter.
  reference.EndAtNul();
  static const std::regex kMappingLine("([A-Za-z]):[ \t]+(/[\\s\\S]*?)[ \t]*");
  DriveFolders expected;
  while (!reference.AtEnd()) {
    const std::string line = reference.Next();
    std::smatch match;
    if (!std::regex_match(line, match, kMappingLine)) continue;
    const std::size_t drive = static_cast<std::size_t>((match[1].str()[0] | 0x20) - 'a');
    if (!expected[drive]) expected[drive] = match[2].str();
  }
  FUZZ_CHECK(kTarget, run.host_tree.mappings == expected,
             "the drive mappings are not those the lines give");
  return 0;
}
