#include "broadcast/delivery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "console/console.h"
#include "host/dos_name.h"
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

void ShowUnableToModify(std::uint8_t node) {
  WriteText(ShortString("Unable to Modify MESSAGE." + std::to_string(node) + "!!"));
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

// Takes back a file the walk may have made, when the record could not be
// written to it: one that was empty when opened, is empty still and is still
// the entry it was opened as holds nothing anyone wrote.
void TakeBackEmptyFile(RecordFile& file) {
  if (file.status.st_size != 0 || !RemoveIfStillEmpty(file)) return;
  Failure failure = TakePendingFailure();
  failure.what += "; the empty file is removed";
  SetFailure(std::move(failure));
}

// A failed write or close ends the run: a volume that cannot take one
// record will not take the next.
void DeliverToNode(BroadcastRun& run, std::vector<NodeNotReached>& not_reached, std::uint8_t node) {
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
    not_reached.push_back({node, std::move(failure)});
    // Set at once, so that a failure later in the walk still names them.
    ExplainAtEnd(NotReachedText(not_reached));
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

// Every node, or the nodes the command line names.
bool Selected(const BroadcastRun& run, std::uint8_t node) {
  const std::vector<std::uint8_t>& named = run.command.nodes;
  return named.empty() || std::find(named.begin(), named.end(), node) != named.end();
}

// Names on standard error the nodes named on the command line that were not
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

// Calls `send` for every active record with a node number that the command
// line lets have the record, in roster order, reading the roster as it
// stands now; the nodes it was called for.
std::vector<std::uint8_t> WalkRoster(BroadcastRun& run,
                                     const std::function<void(std::uint8_t node)>& send) {
  std::vector<std::uint8_t> sent_to;
  // Records from index 255 on have no 8-bit node number: no delivery.
  for (std::uint64_t index = 0; index < kMaxNodes; ++index) {
    const std::optional<std::uint16_t> marker = ReadActiveMarker(run, index);
    if (!marker) break;
    const auto node = static_cast<std::uint8_t>(index + 1);
    if (*marker == 0 || !Selected(run, node)) continue;
    sent_to.push_back(node);
    send(node);
  }
  return sent_to;
}

// The dry run's account, line by line.

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Where the data folder is on the host, and how the BBS's name got there.
std::string DataFolderLine(BroadcastRun& run) {
  const std::string roster = DataFileName(run, "MULTNODE.DAT");
  const std::optional<FoundFolders> folder = HostFolderOf(run.host_tree, roster);
  const std::string data_path(DataPath(run).view());
  std::string origin = "DataPath \"" + Printable(data_path) + "\", ";
  const std::optional<std::size_t> drive = ParseDosName(roster).drive;
  if (!drive) {
    origin += "a host path";
  } else {
    const std::string letter = std::string(1, static_cast<char>('A' + *drive)) + ":";
    const std::optional<std::string>& mapped = run.host_tree.mappings[*drive];
    const std::optional<FoundFolders>& inferred = run.host_tree.drives[*drive];
    if (mapped) {
      origin += "drive " + letter + " mapped in mirvak.cfg to " + Printable(*mapped);
    } else if (inferred && inferred->folder) {
      origin += "drive " + letter + " worked out as " + Printable(inferred->path);
    } else {
      origin += "drive " + letter + " with no host folder";
    }
  }
  const std::string where =
      folder ? Printable(AbsoluteHostPath(run.host_tree, folder->path)) : "none";
  return "data folder: " + where + " (" + origin + ")\n";
}

// What delivering to `node` would do, as a line; `first_failure` gets the
// open's failure number when it could not be done and none came before.
// `create_error`: whether files may be made in the data folder, where every
// message file lies (0, or faccessat's errno), asked for the first one missing.
std::string WhatWouldHappen(BroadcastRun& run, std::uint8_t node, int& first_failure,
                            std::optional<int>& create_error) {
  const std::string name = MessageFileName(run, node);
  RecordFile file{.name = name, .access = FileAccess::kAppend, .use = FileUse::kMessage};
  OpenRecordFile(file, run.host_tree);
  Failure failure = TakePendingFailure();
  const std::string where = Printable(file.host_path.empty() ? name : file.host_path);
  std::string line = "node " + std::to_string(node) + ": " + where + ": ";
  if (failure.number == 0) {
    CloseRecordFile(file);
    TakeFailure();
    return line + "would be appended to\n";
  }
  // A file that is not there is created where the run may write the folder.
  const std::optional<FoundFolders> folder = HostFolderOf(run.host_tree, name);
  if (failure.number == FailureFromErrno(ENOENT) && folder && folder->folder) {
    const FolderHandle& at = *folder->folder;
    if (!create_error) {
      create_error = SysFaccessat(at.fd, ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
    if (*create_error == 0) {
      const RunIdentity& identity = run.host_tree.identity;
      const gid_t group = (at.status.st_mode & S_ISGID) != 0 ? at.status.st_gid : identity.group;
      return line + "would be created, owner " + std::to_string(identity.user) + ", group " +
             std::to_string(group) + ", mode " + ModeText(run.NodeRoster.status.st_mode & 0666) +
             "\n";
    }
    failure = {FailureFromErrno(*create_error), SystemErrorText(*create_error)};
  } else {
    // The reason, without the name the line already gives.
    for (const std::string& shown : {ShownName(file) + ": ", Printable(name) + ": "}) {
      if (failure.what.starts_with(shown)) {
        failure.what.erase(0, shown.size());
        break;
      }
    }
  }
  if (first_failure == 0) first_failure = failure.number;
  return line + "could not be opened: " + failure.what + "\n";
}

// The dry run of SendBroadcast, and its status.
int DryRun(BroadcastRun& run) {
  std::string account = "dry run: nothing was written\n" + DataFolderLine(run);
  int first_failure = 0;
  std::optional<int> create_error;
  const std::vector<std::uint8_t> nodes = WalkRoster(run, [&](std::uint8_t node) {
    account += WhatWouldHappen(run, node, first_failure, create_error);
  });
  if (nodes.empty()) account += "no node would get the message\n";
  PrintAtEnd(std::move(account));
  for (const auto& [number, text] : run.unmapped_lines) {
    NoticeAtEnd("mirvak.cfg line " + std::to_string(number) +
                " is no drive mapping (a letter, a colon, blanks, an absolute folder), and is "
                "ignored: \"" +
                Printable(text) + "\"");
  }
  const int named = TellNamedNodesNotActive(run, nodes);
  return first_failure != 0 ? first_failure : named;
}

}  // namespace

void ComposeBroadcast(BroadcastRun& run) {
  ShortString& record = run.BroadcastText;
  record = ShortString(kBell);
  record.Append(kHeader);
  record.Append(run.SenderPrefix);
  record.Append(" ");
  record.Append(run.SenderName);
  record.Append(kSeparator);
  record.Append(run.MessageText);
  record.Append(kTrailer);
}

std::string MessageFileName(const BroadcastRun& run, std::uint8_t node) {
  return DataFileName(run, "MESSAGE." + std::to_string(node));
}

int SendBroadcast(BroadcastRun& run) {
  ComposeBroadcast(run);
  if (run.command.dry_run) return DryRun(run);
  // A created file's mode is the roster's, not what the umask of a cron job
  // or a sysop's shell leaves of it.
  SysUmask(0);
  std::vector<NodeNotReached> not_reached;  // in roster order
  const std::vector<std::uint8_t> sent_to =
      WalkRoster(run, [&](std::uint8_t node) { DeliverToNode(run, not_reached, node); });
  const int named = TellNamedNodesNotActive(run, sent_to);
  if (not_reached.empty()) return named;
  return not_reached.front().failure.number;
}

}  // namespace mirvak
