#include "broadcast/delivery.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "broadcast/dry_run.h"
#include "console/console.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"

namespace mirvak {
namespace {

constexpr char kBell[] = "\x07";
constexpr char kHeader[] = "|15Mirvak/2 |131.11\xE1%lf";
constexpr char kSeparator[] = " :%LF|10*|15 ";
constexpr char kTrailer[] = "%LF";

// A node whose message file could be neither opened nor created.
struct NodeNotReached {
  std::uint8_t node = 0;
  Failure failure;  // the open's
};

// The delivery walk's own state, for one SendBroadcast.
struct DeliveryWalk {
  std::vector<NodeNotReached> not_reached;  // in roster order
};

void ShowUnableToModify(std::uint8_t node) {
  ShortString line("Unable to Modify MESSAGE.");
  line.Append(IntToText(node));
  line.Append("!!");
  WriteText(line);
  WriteLineEnd();
  CheckFailure();
}

// "not reached: node 2 (C:\RG\DATA\MESSAGE.2 (...): Permission denied), node 4 (...)"
std::string NotReachedText(const std::vector<NodeNotReached>& not_reached) {
  std::string text = "not reached: ";
  for (const NodeNotReached& missed : not_reached) {
    if (&missed != &not_reached.front()) text += ", ";
    text += "node " + std::to_string(missed.node) + " (" + missed.failure.what + ")";
  }
  return text;
}

// Takes a file the walk may have made back when the record could not be
// written to it: one that was empty when it was opened, is empty still and
// is still the entry it was opened as holds nothing anyone wrote.
void TakeBackEmptyFile(RecordFile& file) {
  if (file.status.st_size != 0 || !RemoveIfStillEmpty(file)) return;
  Failure failure = TakePendingFailure();
  failure.what += "; the empty file is removed";
  SetFailure(std::move(failure));
}

// Delivers to one node. A message file that can be neither opened nor
// created is that node's "Unable to Modify" line, and the walk goes on; a
// failed write or close ends the run: a volume that cannot take one record
// will not take the next.
void DeliverToNode(BroadcastRun& run, DeliveryWalk& walk, std::uint8_t node) {
  // The BBS's nodes must be able to read and append to a file the walk
  // makes, as they can to their roster.
  RecordFile file{.name = MessageFileName(run, node),
                  .access = FileAccess::kAppend,
                  .use = FileUse::kMessage,
                  .create_mode = run.NodeRoster.status.st_mode & 0666};
  // Creating never truncates, so one open serves an existing file and a missing one.
  CreateRecordFile(file, run.host_tree);
  if (Failure failure = TakePendingFailure(); failure.number != 0) {
    ShowUnableToModify(node);
    walk.not_reached.push_back({node, std::move(failure)});
    // Set at once, so that a failure later in the walk still names them.
    ExplainAtEnd(NotReachedText(walk.not_reached));
    return;
  }
  unsigned char record[kShortStringCapacity + 1];
  run.BroadcastText.StoreTo(record);
  AppendBytes(file, record, run.BroadcastText.length() + 1);
  if (IsFailurePending()) TakeBackEmptyFile(file);
  CheckFailure();
  CloseRecordFile(file);
  CheckFailure();
}

// Whether the command line lets `node` have the record: every node, or the
// nodes it names.
bool Selected(const BroadcastRun& run, std::uint8_t node) {
  const std::vector<std::uint8_t>& named = run.command.nodes;
  return named.empty() || std::find(named.begin(), named.end(), node) != named.end();
}

// Names on standard error the nodes the command line named that were not
// active; 0, or kNothingSentStatus (with the line saying so) when none was.
int TellNamedNodesNotActive(const BroadcastRun& run, const std::vector<std::uint8_t>& reached) {
  std::string missed;
  for (const std::uint8_t node : run.command.nodes) {
    if (std::find(reached.begin(), reached.end(), node) != reached.end()) continue;
    missed += (missed.empty() ? "node " : ", node ") + std::to_string(node);
  }
  if (missed.empty()) return 0;
  NoticeAtEnd("not active, so nothing is sent to it: " + missed);
  if (!reached.empty()) return 0;
  ExplainAtEnd("nothing sent: no node named on the command line is active");
  return kNothingSentStatus;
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

std::vector<std::uint8_t> WalkRoster(BroadcastRun& run,
                                     const std::function<void(std::uint8_t node)>& send) {
  std::vector<std::uint8_t> sent_to;
  // Records from index 255 on have no 8-bit node number: no delivery.
  for (std::uint64_t index = 0; index < kMaxNodes && ReadNodeRecord(run, index); ++index) {
    const auto node = static_cast<std::uint8_t>(index + 1);
    if (ActiveMarker(run) == 0 || !Selected(run, node)) continue;
    sent_to.push_back(node);
    send(node);
  }
  return sent_to;
}

int SendBroadcast(BroadcastRun& run) {
  ComposeBroadcast(run);
  if (run.command.dry_run) {
    int first_failure = 0;
    const std::vector<std::uint8_t> nodes = DryRun(run, first_failure);
    const int named = TellNamedNodesNotActive(run, nodes);
    return first_failure != 0 ? first_failure : named;
  }
  // A created file's mode is the roster's, not what the umask of a cron job
  // or a sysop's shell leaves of it.
  SysUmask(0);
  DeliveryWalk walk;
  const std::vector<std::uint8_t> sent_to =
      WalkRoster(run, [&](std::uint8_t node) { DeliverToNode(run, walk, node); });
  const int named = TellNamedNodesNotActive(run, sent_to);
  if (walk.not_reached.empty()) return named;
  return walk.not_reached.front().failure.number;
}

}  // namespace mirvak
