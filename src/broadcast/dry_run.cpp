#include "broadcast/dry_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "broadcast/bbs_files.h"
#include "broadcast/delivery.h"
#include "host/dos_name.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"

namespace mirvak {
namespace {

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Where the data folder is on the host, and how the BBS's name got there.
std::string DataFolderLine(BroadcastRun& run) {
  const std::string roster = DataFileName(run, "MULTNODE.DAT");
  const HostFolder folder = HostFolderOf(run.host_tree, roster);
  const std::string data_path(DataPath(run).view());
  std::string origin = "DataPath \"" + Printable(data_path) + "\", ";
  const std::optional<std::size_t> drive = ParseDosName(roster).drive;
  if (!drive) {
    origin += "a host path";
  } else {
    const std::string letter = std::string(1, static_cast<char>('A' + *drive)) + ":";
    const std::optional<std::string>& mapped = run.host_tree.mappings[*drive];
    const std::optional<FoundFolders>& inferred = run.host_tree.inferred_drives[*drive];
    if (mapped) {
      origin += "drive " + letter + " mapped in mirvak.cfg to " + Printable(*mapped);
    } else if (inferred && inferred->search == FolderSearch::kFound) {
      origin += "drive " + letter + " worked out as " + Printable(inferred->path);
    } else {
      origin += "drive " + letter + " with no host folder";
    }
  }
  const std::string where =
      folder.exists ? Printable(AbsoluteHostPath(run.host_tree, folder.found.path)) : "none";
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
  const HostFolder folder = HostFolderOf(run.host_tree, name);
  if (failure.number == FailureFromErrno(ENOENT) && folder.exists &&
      folder.found.search == FolderSearch::kFound) {
    const FolderHandle& at = *folder.found.folder;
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

}  // namespace

std::vector<std::uint8_t> DryRun(BroadcastRun& run, int& first_failure) {
  std::string account = "dry run: nothing was written\n" + DataFolderLine(run);
  first_failure = 0;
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
  return nodes;
}

}  // namespace mirvak
