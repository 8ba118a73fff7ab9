// Who the run acts as, and the rule a run as root follows (README, "Run as
// root"): it becomes the BBS's user for good before it opens anything that
// user could change, since whoever owns a folder can swap what lies below it
// between a check and an open. The host tree (host_file_names.h) applies the
// rule to each folder and file on the way as it opens them, by the status of
// the open entry, never of a name: Judge decides one entry, BecomeUser makes
// the switch. Once the run is the user, the kernel checks the rest.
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
  bool root = false;  // still root, not yet switched: the rule applies
  uid_t user = 0;     // the effective user and group the run acts as
  gid_t group = 0;
};

// Root when the effective user is.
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

// A user's primary and supplementary groups from the user database; for a
// user it does not know (a tree unpacked with numeric owners),
// `fallback_group` alone. Nothing, with the failure pending, when the look-up
// fails.
struct UserGroups {
  gid_t primary = 0;
  std::vector<gid_t> groups;
};
std::optional<UserGroups> GroupsOf(uid_t user, gid_t fallback_group);

// Becomes `user` for good (needs root): their groups, then the real,
// effective and saved group and user ids, so that nothing can switch back,
// and undumpable, so that the user cannot reach what root opened. A failed
// call is reported as the switch to the owner of `owned` and ends the run:
// half switched, it must open nothing more.
void BecomeUser(RunIdentity& identity, uid_t user, gid_t fallback_group, std::string_view owned);

}  // namespace mirvak
