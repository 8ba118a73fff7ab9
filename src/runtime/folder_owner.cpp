#include "runtime/folder_owner.h"

#include <pwd.h>

#include <cerrno>
#include <string>

#include "runtime/failure.h"
#include "runtime/system_calls.h"

namespace mirvak {
namespace {

// Entries of the user database are small; a larger buffer is asked for on
// ERANGE, up to this.
constexpr std::size_t kMaxEntryBuffer = 1 << 20;

bool NoSuchUser(int error) {
  return error == ENOENT || error == ESRCH || error == EBADF || error == EPERM;
}

// Leaves the failure for `error` pending, told as `what` was; false, for
// the callers to return.
bool Fail(int error, std::string_view what) {
  SetSystemFailure(error, what);
  return false;
}

std::string UserText(uid_t user) {
  return "user " + std::to_string(user);
}

// "acting as user 1000 (group 1000), the owner of the main folder"
std::string SwitchText(uid_t user, gid_t group, std::string_view owned) {
  return "acting as " + UserText(user) + " (group " + std::to_string(group) + "), the owner of " +
         Printable(owned);
}

}  // namespace

std::optional<UserGroups> GroupsOf(uid_t user, gid_t fallback_group) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(1024);
  for (;;) {
    const int error = SysGetpwuidR(user, &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kMaxEntryBuffer) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 && !NoSuchUser(error)) {
      Fail(error, "looking up " + UserText(user) + " in the user database");
      return std::nullopt;
    }
    if (error != 0) found = nullptr;
    break;
  }
  if (found == nullptr) return UserGroups{fallback_group, {fallback_group}};
  UserGroups out;
  out.primary = entry.pw_gid;
  int count = 16;
  for (;;) {
    out.groups.resize(static_cast<std::size_t>(count));
    int got = count;
    errno = 0;
    if (SysGetgrouplist(entry.pw_name, entry.pw_gid, out.groups.data(), &got) >= 0) {
      out.groups.resize(static_cast<std::size_t>(got));
      return out;
    }
    // -1 with the count it needs; a count that did not grow is a failure.
    if (got <= count) {
      const int error = errno != 0 ? errno : EIO;
      Fail(error, "looking up the groups of " + UserText(user));
      return std::nullopt;
    }
    count = got;
  }
}

void BecomeUser(uid_t user, gid_t fallback_group, std::string_view owned) {
  const std::optional<UserGroups> identity = GroupsOf(user, fallback_group);
  if (!identity) return;
  if (SysSetgroups(identity->groups.size(), identity->groups.data()) != 0 ||
      SysSetresgid(identity->primary, identity->primary, identity->primary) != 0 ||
      SysSetresuid(user, user, user) != 0) {
    const int error = errno;
    Fail(error, SwitchText(user, identity->primary, owned));
  }
}

namespace {

void SwitchBack(SavedIdentity& saved) {
  if (!saved.switched) return;
  saved.switched = false;
  SysSeteuid(0);
  SysSetegid(saved.group);
  SysSetgroups(saved.groups.size(), saved.groups.data());
}

// The switch of the guard alive now: process-wide, since the roads that
// end the run (the failure report, EndRun) must switch back before they
// report or exit.
SavedIdentity* alive_switch = nullptr;

// The switch for ActingAsOwner, into `saved`: false when a call failed.
bool ActAsOwnerOf(const struct stat& folder, std::string_view owned, SavedIdentity& saved) {
  saved = SavedIdentity();
  if (folder.st_uid == 0) return true;
  const std::optional<UserGroups> owner = GroupsOf(folder.st_uid, folder.st_gid);
  if (!owner) return false;

  const int count = SysGetgroups(0, nullptr);
  if (count < 0) return Fail(errno, "reading the run's groups");
  saved.groups.resize(static_cast<std::size_t>(count));
  if (count > 0) {
    const int got = SysGetgroups(count, saved.groups.data());
    if (got < 0) return Fail(errno, "reading the run's groups");
    saved.groups.resize(static_cast<std::size_t>(got));
  }
  saved.group = SysGetegid();

  saved.switched = true;
  if (SysSetgroups(owner->groups.size(), owner->groups.data()) != 0 ||
      SysSetegid(owner->primary) != 0 || SysSeteuid(folder.st_uid) != 0) {
    const int error = errno;
    Fail(error, SwitchText(folder.st_uid, owner->primary, owned));
    SwitchBack(saved);
    return false;
  }
  return true;
}

}  // namespace

ActingAsOwner::ActingAsOwner(const struct stat& folder, std::string_view owned) {
  if (ActAsOwnerOf(folder, owned, saved_) && saved_.switched) alive_switch = &saved_;
}

ActingAsOwner::~ActingAsOwner() {
  if (alive_switch == &saved_) alive_switch = nullptr;
  SwitchBack(saved_);
}

void SwitchBackForTheEnd() {
  if (alive_switch != nullptr) SwitchBack(*alive_switch);
}

bool OthersMayWrite(const struct stat& folder) {
  return folder.st_uid != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace mirvak
