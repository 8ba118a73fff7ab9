#include "broadcast/delivery.h"

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "broadcast/bbs_files.h"
#include "broadcast/program_state.h"
#include "console/console.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "runtime/host_file_names.h"
#include "runtime/record_file.h"
#include "runtime/system_calls.h"

namespace mirvak {
namespace {

constexpr char kBell[] = "\x07";
constexpr char kHeader[] = "|15Mirvak/2 |131.11\xE1%lf";
constexpr char kSeparator[] = " :%LF|10*|15 ";
constexpr char kTrailer[] = "%LF";

// The delivery walk's own state, for one SendBroadcast.
struct DeliveryWalk {
  RecordFile message_file;  // serves every delivery, named anew for each node
};

[[noreturn]] void ReportUnableToModify(std::uint8_t node, Failure failure) {
  ShortString line("Unable to Modify MESSAGE.");
  line.Append(IntToText(node));
  line.Append("!!");
  WriteText(line);
  WriteLineEnd();
  CheckFailure();
  ExplainAtEnd(std::move(failure.what));
  EndRun(failure.number);
}

// Returns only after a whole delivery; every failure ends the run.
void DeliverToNode(BroadcastRun& run, DeliveryWalk& walk, std::uint8_t node) {
  RecordFile& file = walk.message_file;
  AssignRecordFile(file, MessageFileName(run, node));
  file.append = true;
  file.use = FileUse::kMessage;
  // The BBS's nodes must be able to read and append to a file the walk
  // makes, as they can to their roster.
  file.create_mode = run.NodeRoster.status.st_mode & 0666;
  // Creating never truncates, so one open serves an existing file and a missing one.
  CreateRecordFile(file, 1, run.host_tree);
  if (Failure failure = TakePendingFailure(); failure.number != 0) {
    ReportUnableToModify(node, std::move(failure));
  }
  unsigned char record[kShortStringCapacity + 1];
  run.BroadcastText.StoreTo(record);
  AppendBytes(file, record, run.BroadcastText.length() + 1);
  CheckFailure();
  CloseRecordFile(file);
  CheckFailure();
}

void WalkRoster(BroadcastRun& run, DeliveryWalk& walk) {
  // Records from index 255 on have no 8-bit node number: no delivery.
  for (std::uint64_t index = 0; index < kMaxNodes; ++index) {
    SeekRecord(run.NodeRoster, index);
    // A read that failed in the pass before is reported here.
    CheckFailure();
    // A failed read stays pending, and its pass delivers nothing.
    if (!ReadRecordUnlessAtEnd(run.NodeRoster, run.NodeRecord.data())) {
      CheckFailure();
      return;
    }
    if (IsFailurePending()) continue;
    if (ActiveMarker(run) != 0) DeliverToNode(run, walk, static_cast<std::uint8_t>(index + 1));
  }
}

}  // namespace

ShortString IntToText(std::int16_t value) {
  char text[6];  // "-32768"
  const char* const end = std::to_chars(text, text + sizeof text, value).ptr;
  return ShortString(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void ComposeBroadcast(BroadcastRun& run) {
  ShortString working(kHeader);
  working.Append(run.SenderPrefix);
  working.Append(' ');
  working.Append(run.SenderName);
  working.Append(kSeparator);
  working.Append(run.MessageText);
  run.BroadcastText = working;

  working = ShortString(kBell);
  working.Append(run.BroadcastText);
  working.Append(kTrailer);
  run.BroadcastText = working;
}

std::string MessageFileName(const BroadcastRun& run, std::uint8_t node) {
  std::string bare = "MESSAGE.";
  bare.append(IntToText(node).view());
  return DataFileName(run, bare);
}

void SendBroadcast(BroadcastRun& run) {
  ComposeBroadcast(run);
  // A created file's mode is the roster's, not what the umask of a cron job
  // or a sysop's shell leaves of it.
  SysUmask(0);
  DeliveryWalk walk;
  WalkRoster(run, walk);
}

}  // namespace mirvak
