/*
 * Turns the call, target and fault enums into text by using each value as a table index, with no
 * range check, and maps a fault to its errno.
 */
#include "faults/call_log.h"

#include <cerrno>

namespace mirvak::faults {

const char* CallKindName(CallKind kind) {
  // Expanded from the same list as CallKind, so names and values stay in step when an entry is
  // added.
  static const char* const kNames[] = {
#define MIRVAK_CALL_KIND_NAME(name, Wrapper, retry, Result, Parameters) #name,
      MIRVAK_SYSTEM_CALLS(MIRVAK_CALL_KIND_NAME)
#undef MIRVAK_CALL_KIND_NAME
  };
  return kNames[static_cast<int>(kind)];
}

const char* TargetName(Target target) {
  // Kept by hand in Target's order: an enumerator inserted there needs its text at the same place
  // here.
  static const char* const kNames[] = {"mirvak.cfg", "RENEGADE.DAT", "MULTNODE.DAT", "MESSAGE",
                                       "terminal",   "folder",       "identity",     "other"};
  return kNames[static_cast<int>(target)];
}

const char* FaultName(Fault fault) {
  // Follows Fault's order, as kDoneThenEio, value 7, picks "done, then EIO".
  static const char* const kNames[] = {"none",  "EIO",    "ENOSPC",   "EACCES",
                                       "EINTR", "short",  "no bytes", "done, then EIO",
                                       "EPERM", "ENOENT", "ENOTDIR"};
  return kNames[static_cast<int>(fault)];
}

int ErrnoOf(Fault fault) {
  switch (fault) {
    case Fault::kEio:
    case Fault::kDoneThenEio:
      return EIO;
    case Fault::kEnospc:
      return ENOSPC;
    case Fault::kEacces:
      return EACCES;
    case Fault::kEintr:
      return EINTR;
    case Fault::kEperm:
      return EPERM;
    case Fault::kEnoent:
      return ENOENT;
    case Fault::kEnotdir:
      return ENOTDIR;
    // kNone lands here too, as would a new fault given no case above.
    default:
      return 0;
  }
}

}  // namespace mirvak::faults
