// Who the run acts as. The BBS's node processes run as their own user, who
// owns its folders and everything in them: links, FIFOs and the paths inside
// RENEGADE.DAT are that user's to choose, and whoever owns a folder can swap
// what lies below it between a check and an open (TOCTOU). A sysop may run
// this program as root (cron, a shutdown hook), so root must never reach
// further than that user could.
//
// The rule: a root run becomes the BBS's user for good before it opens
// anything that user could change. The BBS's user is the owner of the first
// folder or file not owned by root on the way to a file the run reads or
// writes. The way is the main folder, mirvak.cfg, RENEGADE.DAT, every folder
// of the data folder's host path from where it starts, and the roster
// (host_file_names.h walks it). Message files are not on the way: one owned
// by another user, in a folder already judged, is appended to as it is.
// Every owner is read from the open folder or file, never from a name.
//
// While the run is still root, every folder on the way is owned by root:
//   - a link is followed only in a folder only root can change (no group or
//     other write bit), and the way to its target is judged the same way;
//   - in a folder that others may write ("shared"), no link is followed and
//     only a regular file with one link is taken: a hard link there may
//     point at anyone's file;
//   - a file whose contents decide where the run writes (mirvak.cfg,
//     RENEGADE.DAT) that others may write names no user and is refused.
// Once the run is the user, the kernel checks the rest.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace mirvak {

// Who the run acts as; one value a run, in its host tree.
struct RunIdentity {
  // Still root, not yet switched: the program applies the rule above.
  // Otherwise the kernel checks every open.
  bool root = false;
  uid_t user = 0;  // the effective user and group the run acts as
  gid_t group = 0;
};

// The identity a run starts with: root when its effective user is.
RunIdentity StartingIdentity();

// What a file's contents are to the run, for the rule.
enum class FileUse : std::uint8_t {
  kSettings,  // mirvak.cfg, RENEGADE.DAT: they decide where the run writes
  kData,      // the roster, and every folder on the way
  kMessage,   // a message file: no step of the way to another file
};

// What the run does with a folder or file it has opened on the way.
enum class Verdict {
  kTake,         // go on as the run is
  kBecomeOwner,  // become the entry's owner for good, then go on
  kRefuse,       // do not use it (EACCES): `Judgement::why`
};

struct Judgement {
  Verdict verdict = Verdict::kTake;
  const char* why = nullptr;  // of kRefuse: the reason, for the user
};

// What the rule looks at for one entry.
struct EntryOnTheWay {
  bool root = false;             // the run is still root
  FileUse use = FileUse::kData;  // what it is to the run (a folder: kData)
  bool in_shared = false;        // in a folder owned by root that others may write
  struct stat status {};         // of the open entry
};

// The rule for one opened entry (a folder, or a file that has passed the
// regular-file check). Pure.
Judgement Judge(const EntryOnTheWay& entry);

// Whether a run still root may follow a link that stands in `folder` (its
// status): only where root alone may change the folder.
bool MayFollowLinkIn(const struct stat& folder);

// Whether `folder` (its status) is owned by root with a group or other write
// bit: others may put entries in it, sticky or not.
bool IsShared(const struct stat& folder);

// Who a user is when acting as them: their primary group and supplementary
// groups from the user database; for a user the database does not know (a
// tree unpacked with numeric owners), `fallback_group` alone. Nothing, with
// the failure pending, when the look-up fails.
struct UserGroups {
  gid_t primary = 0;
  std::vector<gid_t> groups;
};
std::optional<UserGroups> GroupsOf(uid_t user, gid_t fallback_group);

// Becomes `user` for good: their groups (GroupsOf), then the real, effective
// and saved group and user ids, so that nothing can switch back, and no
// longer dumpable, so that the user cannot reach what root opened. Needs
// root. `identity.root` is false afterwards. On failure the failed call's
// error is reported as the switch to the owner of `owned`, and the run
// ends: half switched, it must open nothing more.
void BecomeUser(RunIdentity& identity, uid_t user, gid_t fallback_group, std::string_view owned);

}  // namespace mirvak
