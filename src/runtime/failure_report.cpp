/*
 * Builds the failure line piece by piece in a caller's buffer, each helper returning the length it
 * added, and writes it out in one go, with no heap or stdio on the way.
 */
#include "runtime/failure_report.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "host/system_calls.h"

// Set by the linker at the first byte of the executable's image.
extern "C" const char __executable_start[];

namespace mirvak {
namespace {

// The terminating NUL is not copied: the returned lengths alone mark where the text ends.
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
  // Highest digit first, zeros kept: the shift runs from 28 down to 0, so 0x1A2B becomes
  // "00001A2B".
  for (int i = 0; i < 8; ++i) out[i] = kDigits[(value >> (28 - 4 * i)) & 0xF];
  return 8;
}

}  // namespace

std::uint32_t PlaceInProgram(std::uintptr_t address) {
  // Taking off the load address gives the same place wherever the image is loaded; only the low 32
  // bits are kept.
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
  // A failed write would change errno under the caller.
  const int saved_errno = errno;
  // Nowhere is left to report a failure of this write to.
  SysWriteAll(2, line, length);
  errno = saved_errno;
}

}  // namespace mirvak
