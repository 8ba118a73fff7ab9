// A test's body run in a forked child, for what must not outlast the test:
// a switch of user for good, a run that ends the process. The child tells
// the parent what it saw as lines; the parent judges them, so the oracle
// stays on the parent's side. Also who a process is, read from the kernel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak::testing {

// The system's `nobody` and its group.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// What a child left: the lines it said, what it wrote to standard error,
// and how it ended.
struct ChildRun {
  std::vector<std::string> said;
  std::string errors;
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
};

// Says one line to the parent; usable from plain functions the child's code
// calls (a system-call fake), and safe after a switch of user.
void SayToParent(std::string_view line);

// Runs `body` in a child process whose standard error is captured. A body
// that returns ends the child with kBodyReturned; one that ends the process
// itself (a failure report, a death) ends it with its own status.
inline constexpr int kBodyReturned = 77;
ChildRun RunInChild(const std::function<void()>& body);

// Who the process acts as: the real, effective and saved user and group ids,
// and the supplementary groups, sorted.
struct ProcessIdentity {
  uid_t real = 0, effective = 0, saved = 0;
  gid_t real_group = 0, effective_group = 0, saved_group = 0;
  std::vector<gid_t> groups;
  bool operator==(const ProcessIdentity&) const = default;
};
void PrintTo(const ProcessIdentity& id, std::ostream* out);

ProcessIdentity CurrentIdentity();
// `user` for good: every user id theirs, every group id `group`, and
// `groups` as the supplementary groups.
ProcessIdentity ForGood(uid_t user, gid_t group, std::vector<gid_t> groups);

// A short text of the current identity, "u 65534/65534/65534 g 65534/65534/65534 +65534",
// for a child to say; and the same text for an expected identity.
std::string IdentityText(const ProcessIdentity& id);

// A capability set of the process ("CapEff", "CapPrm"), read from
// /proc/self/status; all ones when it cannot be read, so that a check for
// none fails.
std::uint64_t CapabilitySet(std::string_view name);

}  // namespace mirvak::testing
