#include "runtime/failure.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "host/system_calls.h"
#include "runtime/exit_steps.h"
#include "runtime/utf8.h"

// Set by the linker at the first byte of the executable's image.
extern "C" const char __executable_start[];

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
  Failure pending;          // the pending failure; number 0 is none
  std::string explanation;  // the line standard error gets as the run ends
  std::string printed;      // what standard output gets after the screen
  std::string notices;      // what standard error gets after the screen
};
FailureRegister failure_register;

std::size_t PutText(char* out, const char* text) {
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

// At most 11 characters: "-2147483648".
std::size_t PutDecimal(char* out, int value) {
  return static_cast<std::size_t>(std::to_chars(out, out + 11, value).ptr - out);
}

std::size_t PutHex8(char* out, std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 0; i < 8; ++i) out[i] = kDigits[(value >> (28 - 4 * i)) & 0xF];
  return 8;
}

}  // namespace

bool IsFailurePending() {
  return failure_register.pending.number != 0;
}

void SetFailure(int number, std::string what) {
  failure_register.pending = {number, std::move(what)};
}

void SetFailure(Failure failure) {
  failure_register.pending = std::move(failure);
}

void SetSystemFailure(int error, std::string_view what) {
  std::string text(what);
  SetFailure(FailureFromErrno(error), text.append(": ").append(SystemErrorText(error)));
}

int TakeFailure() {
  return TakePendingFailure().number;
}

Failure TakePendingFailure() {
  return std::exchange(failure_register.pending, Failure{});
}

void ExplainAtEnd(std::string what) {
  failure_register.explanation = std::move(what);
}

void WriteExplanation() {
  const std::string& what = failure_register.explanation;
  if (what.empty()) return;
  // At a terminal the sysop has the screen and the report; a second account
  // of them would only clutter it.
  if (IsTerminal(2)) return;
  const std::string line = "mirvak: " + what + "\n";
  SysWriteAll(2, line.data(), line.size());
}

void PrintAtEnd(std::string text) {
  failure_register.printed += text;
}

void NoticeAtEnd(std::string line) {
  failure_register.notices += "mirvak: " + line + "\n";
}

Failure WriteEndOfRunText() {
  Failure unwritten;
  const std::string& printed = failure_register.printed;
  if (!printed.empty() && !SysWriteAll(1, printed.data(), printed.size())) {
    const int error = errno;
    unwritten = {FailureFromErrno(error), "writing to standard output: " + SystemErrorText(error)};
  }
  // Standard error is where a failure would be reported: nothing is left to
  // report a failure of its own write to.
  const std::string& notices = failure_register.notices;
  if (!notices.empty()) SysWriteAll(2, notices.data(), notices.size());
  return unwritten;
}

std::string SystemErrorText(int error) {
  return std::strerror(error);
}

std::string Printable(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Character character = ReadUtf8(text);
    const char32_t scalar = character.scalar;
    // The C0 and C1 controls and DEL would not show as themselves.
    if (character.kind == Utf8Character::Kind::kComplete &&
        ((scalar >= 0x20 && scalar < 0x7F) || scalar >= 0xA0)) {
      out.append(text.substr(0, character.length));
      text.remove_prefix(character.length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[0]);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
    text.remove_prefix(1);
  }
  return out;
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

std::uint32_t PlaceInProgram(std::uintptr_t address) {
  return static_cast<std::uint32_t>(address - reinterpret_cast<std::uintptr_t>(__executable_start));
}

std::size_t FormatFailureReport(char* out, int number, std::uint32_t place,
                                const std::uint32_t* exception) {
  std::size_t n = PutText(out, "Runtime error ");
  n += PutDecimal(out + n, number);
  n += PutText(out + n, " at ");
  n += PutHex8(out + n, place);
  if (exception != nullptr) {
    n += PutText(out + n, " (Exception ");
    n += PutHex8(out + n, *exception);
    n += PutText(out + n, ")");
  }
  n += PutText(out + n, " TID=1.\r\n");
  return n;
}

void WriteFailureReport(int number, std::uint32_t place, const std::uint32_t* exception) {
  char line[kFailureReportMax];
  const std::size_t length = FormatFailureReport(line, number, place, exception);
  const int saved_errno = errno;
  // Nowhere is left to report a failure of this write to.
  SysWriteAll(2, line, length);
  errno = saved_errno;
}

void ReportPendingFailure(unsigned /*check_line*/) {
  // The return address minus one lies inside the call instruction, so the
  // reported place resolves to the line of the check.
  const auto caller = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)) - 1;
  const int number = failure_register.pending.number;
  std::string what = failure_register.pending.what.empty()
                         ? "runtime error " + std::to_string(number)
                         : failure_register.pending.what;
  // What the run was to report before it (nodes a walk could not reach) is
  // still true: the line keeps it after the failure.
  if (!failure_register.explanation.empty()) what += "; " + failure_register.explanation;
  failure_register.explanation = std::move(what);
  PresentConsole();
  WriteFailureReport(number, PlaceInProgram(caller), nullptr);
  TakeFailure();
  EndRun(number);
}

}  // namespace mirvak
