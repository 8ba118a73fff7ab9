// The broadcast record from any prefix, name and message: at most 255
// characters and exactly the first ones of the whole concatenation. The
// message file names from any DataPath: the whole concatenation, never cut
// (a name too long is refused when opened, not cut into another's).
//
// Input: prefix, name, message and DataPath, each a length byte and its
// bytes; then the node number (1 byte). Any bytes after it are ignored.
#include <cstddef>
#include <cstdint>
#include <string>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "broadcast/delivery.h"
#include "fuzz_support.h"

namespace {

constexpr char kTarget[] = "composition";

void CheckCut(const mirvak::ShortString& value, const std::string& whole, const char* which) {
  const std::string expected = whole.substr(0, 255);
  FUZZ_CHECK(kTarget, value.length() <= 255, std::string(which) + " longer than 255");
  FUZZ_CHECK(kTarget, value.view() == expected,
             std::string(which) + " is not the first 255 characters of the whole");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  fuzz::ByteReader input(data, size);
  const std::string prefix = input.Counted();
  const std::string name = input.Counted();
  const std::string message = input.Counted();
  const std::string data_path = input.Counted();
  const std::uint8_t node = input.Byte();

  BroadcastRun run;

  run.SenderPrefix = ShortString(prefix);
  run.SenderName = ShortString(name);
  run.MessageText = ShortString(message);
  ComposeBroadcast(run);
  CheckCut(
      run.BroadcastText,
      "\x07|15Mirvak/2 |131.11\xE1%lf" + prefix + " " + name + " :%LF|10*|15 " + message + "%LF",
      "the record");

  run.BbsConfigRecord.fill(0);
  run.BbsConfigRecord[kDataPathOffset] = static_cast<unsigned char>(data_path.size());
  data_path.copy(reinterpret_cast<char*>(run.BbsConfigRecord.data()) + kDataPathOffset + 1,
                 data_path.size());
  FUZZ_CHECK(kTarget, MessageFileName(run, node) == data_path + "MESSAGE." + std::to_string(node),
             "the file name is not DataPath, \"MESSAGE.\" and the node number");
  return 0;
}
