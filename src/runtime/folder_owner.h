// Acting as the BBS's user. The BBS's node processes run as their own user,
// who owns its folders and everything in them: links, FIFOs, the paths inside
// RENEGADE.DAT are that user's to choose. A sysop may run this program as
// root (from cron, a shutdown hook), and root's rights must never reach
// further than that user's: a link planted as MESSAGE.7 would otherwise let
// root append to any file of the system, and a file root made there would
// belong to root, where the BBS could neither append to it nor delete it.
//
// So a run as root in a folder of another user becomes that user for good,
// with the groups the user database gives them (what su and cron give a
// job), and the kernel enforces the rest. A run that stays root acts as the
// data folder's owner only for the delivery walk, and follows no link where
// others may have planted one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace mirvak {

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
// and saved group and user ids, so that nothing can switch back. Needs root.
// The failure of the call that failed is left pending, told as the switch to
// the owner of `owned` ("the main folder").
void BecomeUser(uid_t user, gid_t fallback_group, std::string_view owned);

// Whom the process acted as before a switch, to switch back to.
struct SavedIdentity {
  bool switched = false;
  gid_t group = 0;
  std::vector<gid_t> groups;
};

// For the delivery walk of a run that is still root, while it lives: when
// `folder` (its stat) belongs to another user, the supplementary groups, the
// effective group and the effective user become the owner's (GroupsOf, with
// the folder's group as the fallback); the real and saved user stay root, so
// the switch back works. A switch that fails leaves its call's failure
// pending, with whatever it had switched switched back. The switch back comes
// when the guard ends, or before the report on any road that ends the run
// while it lives (SwitchBackForTheEnd).
class ActingAsOwner {
 public:
  // `owned` names the folder for a failure's text.
  ActingAsOwner(const struct stat& folder, std::string_view owned);
  ~ActingAsOwner();
  ActingAsOwner(const ActingAsOwner&) = delete;
  ActingAsOwner& operator=(const ActingAsOwner&) = delete;

 private:
  SavedIdentity saved_;
};

// Back to the identity before the switch of the guard that is alive, if
// any: the effective user first (the others need root), then the group and
// the supplementary groups. The run is ending, and nothing is opened
// afterwards: a failure here is not reported.
void SwitchBackForTheEnd();

// Whether a run as root must open the files of `folder` (its stat) without
// following a link: others than root may write there (its owner is another
// user, or it has group or other write permission, sticky or not), so a link
// in it may be anyone's.
bool OthersMayWrite(const struct stat& folder);

}  // namespace mirvak
