// Acting as the owner of a folder. The BBS's node processes run as their own
// user, who owns the data folder; a sysop may run this program as root. A
// file root made there would belong to root, and the BBS could neither
// append to it nor delete it; and a link planted there (say as MESSAGE.7)
// would let root's rights append to any file of the system. So a run as root
// writes into a folder of another user as that user: every file it makes
// there is that user's, and every open succeeds or fails as it would for
// that user.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mirvak {

// Whom the process acted as before a switch, to switch back to.
struct SavedIdentity {
  bool switched = false;
  gid_t group = 0;
  std::vector<gid_t> groups;
};

// When the effective user is root and `folder` (a host folder path, empty
// for the current directory) belongs to another user: the supplementary
// groups become the folder's group alone, the effective group the folder's
// group, and the effective user the folder's owner; the real and saved user
// stay root, so the switch back works. No name service is asked: the switch
// is the same on every machine. Otherwise nothing changes: a process that is
// not root, a folder of root's, or one that cannot be stat'ed (the opens in
// it then fail as for a missing folder anyway). Returns 0, or the errno of
// the call that failed, after switching back whatever it had switched.
int ActAsOwnerOf(const std::string& folder, SavedIdentity& saved);

// Back to the saved identity after a switch: the effective user first (the
// others need root), then the group and the supplementary groups. A failure
// here is not reported: nothing is opened afterwards. Does nothing when no
// switch was made.
void ActAsSavedIdentity(SavedIdentity& saved);

}  // namespace mirvak
