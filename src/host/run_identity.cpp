#include "host/run_identity.h"

#include <pwd.h>

#include <cerrno>
#include <string>

#include "host/system_calls.h"
#include "runtime/failure.h"

namespace mirvak {
namespace {

// Entries of the user database are small; a larger buffer is asked for on
// ERANGE, up to this.
constexpr std::size_t kMaxEntryBuffer = 1 << 20;

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool NoSuchUser(int error) {
  return error == ENOENT || error == ESRCH || error == EBADF || error == EPERM;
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

RunIdentity StartingIdentity() {
  const uid_t user = SysGeteuid();
  return {.root = user == 0, .user = user, .group = SysGetegid()};
}

bool IsShared(const struct stat& folder) {
  return folder.st_uid == 0 && (folder.st_mode & kOthersWrite) != 0;
}

bool MayFollowLinkIn(const struct stat& folder) {
  return folder.st_uid == 0 && (folder.st_mode & kOthersWrite) == 0;
}

Judgement Judge(const EntryOnTheWay& entry) {
  if (!entry.root) return {};
  const struct stat& status = entry.status;
  const bool file = !S_ISDIR(status.st_mode);
  // Whoever owns it: a second link to it may have been made by anyone who
  // may write the folder, to any file they could name, another user's too.
  if (file && entry.in_shared && status.st_nlink > 1) {
    return {Verdict::kRefuse, "a file with more than one link, not taken where others may write"};
  }
  if (status.st_uid != 0) {
    return {entry.use == FileUse::kMessage ? Verdict::kTake : Verdict::kBecomeOwner};
  }
  // Owned by root, and its contents decide where the run writes.
  if (file && entry.use == FileUse::kSettings && (status.st_mode & kOthersWrite) != 0) {
    return {Verdict::kRefuse,
            "root's, but others may write to it, so it could send root's writes anywhere; run "
            "mirvak as the BBS's user, or give the file to that user"};
  }
  return {};
}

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
      SetSystemFailure(error, "looking up " + UserText(user) + " in the user database");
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
      SetSystemFailure(errno != 0 ? errno : EIO, "looking up the groups of " + UserText(user));
      return std::nullopt;
    }
    count = got;
  }
}

void BecomeUser(RunIdentity& identity, uid_t user, gid_t fallback_group, std::string_view owned) {
  const std::optional<UserGroups> groups = GroupsOf(user, fallback_group);
  if (groups) {
    // Groups first: they need root, as the group ids do before the user's.
    if (SysSetgroups(groups->groups.size(), groups->groups.data()) != 0 ||
        SysSetresgid(groups->primary, groups->primary, groups->primary) != 0 ||
        SysSetresuid(user, user, user) != 0) {
      SetSystemFailure(errno, SwitchText(user, groups->primary, owned));
    } else if (SysSetNotDumpable() != 0) {
      // The kernel makes a process that changed its ids undumpable unless
      // fs.suid_dumpable says otherwise; this holds it either way, so that
      // the user cannot trace the descriptors root opened.
      SetSystemFailure(errno, "making the run undumpable as " + UserText(user));
    } else {
      identity = {.root = false, .user = user, .group = groups->primary};
      return;
    }
  }
  CheckFailure();
}

}  // namespace mirvak
