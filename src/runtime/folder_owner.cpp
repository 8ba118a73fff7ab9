#include "runtime/folder_owner.h"

#include <sys/stat.h>

#include <cerrno>

#include "runtime/system_calls.h"

namespace mirvak {

int ActAsOwnerOf(const std::string& folder, SavedIdentity& saved) {
  saved = SavedIdentity();
  if (SysGeteuid() != 0) return 0;
  struct stat status {};
  if (SysStat(folder.empty() ? "." : folder.c_str(), &status) != 0 || status.st_uid == 0) return 0;

  const int count = SysGetgroups(0, nullptr);
  if (count < 0) return errno;
  saved.groups.resize(static_cast<std::size_t>(count));
  if (count > 0) {
    const int got = SysGetgroups(count, saved.groups.data());
    if (got < 0) return errno;
    saved.groups.resize(static_cast<std::size_t>(got));
  }
  saved.group = SysGetegid();

  saved.switched = true;
  const gid_t group = status.st_gid;
  if (SysSetgroups(1, &group) != 0 || SysSetegid(group) != 0 || SysSeteuid(status.st_uid) != 0) {
    const int error = errno;
    ActAsSavedIdentity(saved);
    return error;
  }
  return 0;
}

void ActAsSavedIdentity(SavedIdentity& saved) {
  if (!saved.switched) return;
  saved.switched = false;
  SysSeteuid(0);
  SysSetegid(saved.group);
  SysSetgroups(saved.groups.size(), saved.groups.data());
}

}  // namespace mirvak
