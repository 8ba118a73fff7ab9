#include "runtime/failure.h"

#include <cerrno>

#include "runtime/exit_steps.h"
#include "runtime/failure_report.h"
#include "runtime/folder_owner.h"

namespace mirvak {
namespace {

struct ErrnoCode {
  int error;
  int code;
};

// Nearest classic error code for each errno the program can meet.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, 2},          // file not found
    {ENOTDIR, 3},         // path not found
    {ELOOP, 3},           //
    {EMFILE, 4},          // too many open files
    {ENFILE, 4},          //
    {EACCES, 5},          // access denied
    {EPERM, 5},           //
    {EROFS, 5},           //
    {EISDIR, 5},          //
    {EBADF, 6},           // invalid handle
    {ENOMEM, 8},          // not enough memory
    {ENODEV, 15},         // invalid drive
    {ENXIO, 21},          // drive not ready
    {EIO, 31},            // general failure
    {EBUSY, 32},          // sharing violation
    {ETXTBSY, 32},        //
    {EAGAIN, 33},         // lock violation
    {EEXIST, 80},         // file exists
    {EINVAL, 87},         // invalid parameter
    {EFAULT, 87},         //
    {EPIPE, 109},         // broken pipe
    {ENOSPC, 112},        // disk full
    {EDQUOT, 112},        //
    {EFBIG, 112},         //
    {ESPIPE, 132},        // seek on device
    {ENAMETOOLONG, 206},  // file name too long
};

constexpr int kGeneralFailure = 31;
constexpr int kHighestPositiveCode = 88;

// The failure register. Process-wide: every layer's operations store into
// it, and the check and the exit steps read it on the way out.
struct FailureRegister {
  int pending = 0;  // the pending failure number; 0 is none
};
FailureRegister failure_register;

}  // namespace

bool IsFailurePending() {
  return failure_register.pending != 0;
}

void SetFailure(int number) {
  failure_register.pending = number;
}

int TakeFailure() {
  const int number = failure_register.pending;
  failure_register.pending = 0;
  return number;
}

bool FileUsable(bool named, int fd) {
  if (!named) {
    SetFailure(kFailureFileNotNamed);
    return false;
  }
  if (fd < 0) {
    SetFailure(kFailureFileNotOpen);
    return false;
  }
  return true;
}

int FailureFromErrno(int error) {
  int code = kGeneralFailure;
  for (const ErrnoCode& entry : kErrnoCodes) {
    if (entry.error == error) {
      code = entry.code;
      break;
    }
  }
  return code > kHighestPositiveCode ? -code : code;
}

void CheckFailure() {
  if (failure_register.pending == 0) return;
  // The return address minus one lies inside the call instruction, so the
  // reported place resolves to the line of the checked call.
  const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1;
  const int number = failure_register.pending;
  SwitchBackForTheEnd();
  PresentConsole();
  WriteFailureReport(number, PlaceInProgram(caller), nullptr);
  EndRun(number);
}

}  // namespace mirvak
