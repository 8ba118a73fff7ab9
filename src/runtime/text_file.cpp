#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "console/control_codes.h"
#include "runtime/failure.h"
#include "host/host_file_names.h"
#include "host/system_calls.h"

namespace mirvak {
namespace {

constexpr int kNoMore = -1;

std::string ShownName(const TextFile& file) {
  return Printable(
      AbsoluteHostPath(file.host_path.empty() ? std::string(file.name.view()) : file.host_path));
}

// The failure of a call on `file` that left errno; `doing` says what it was
// for ("reading").
void FailCall(const TextFile& file, std::string_view doing) {
  const int error = errno;
  SetSystemFailure(error, std::string(doing) + " " + ShownName(file));
}

// The next byte without consuming it; kNoMore at the end of the file or after
// a failed read (which is left pending).
int PeekByte(TextFile& file) {
  if (file.next < file.end) return file.buffer[file.next];
  if (file.at_end_of_file) return kNoMore;
  // The whole text in reads as large as what is left of the bound.
  file.buffer.resize(kTextFileBound);
  while (file.end < kTextFileBound) {
    const ssize_t n = SysRead(file.fd, file.buffer.data() + file.end, kTextFileBound - file.end);
    if (n < 0) FailCall(file, "reading");
    if (n <= 0) break;
    file.end += static_cast<std::size_t>(n);
  }
  file.buffer.resize(file.end);
  file.at_end_of_file = true;
  if (IsFailurePending()) file.next = file.end = 0;
  return file.next < file.end ? file.buffer[file.next] : kNoMore;
}

void Consume(TextFile& file) {
  ++file.next;
}

bool ReadyForInput(TextFile& file) {
  if (IsFailurePending() || !FileUsable(file.named, file.fd, file.name.view())) return false;
  if (!file.open_for_input) {
    SetFailure(kFailureNotOpenForInput, Printable(file.name.view()) + ": not open for reading");
    return false;
  }
  return true;
}

bool EndsLine(int c) {
  return c == kCarriageReturn || c == kLineFeed;
}

// Skips up to and including the next line end (a carriage return with one
// line feed right after it, or a line feed alone); stops in front of an
// end-of-text byte and at the end of the file.
void FinishLine(TextFile& file) {
  for (;;) {
    const int c = PeekByte(file);
    if (c == kNoMore || c == kEndOfText) return;
    Consume(file);
    if (c == kLineFeed) return;
    if (c == kCarriageReturn) break;
  }
  if (PeekByte(file) == kLineFeed) Consume(file);
}

}  // namespace

void AssignTextFile(TextFile& file, const ShortString& name) {
  if (IsFailurePending()) return;
  file.name = name;
  file.named = true;
}

void OpenTextFileToRead(TextFile& file, HostTree& tree) {
  if (IsFailurePending()) return;
  if (!FileNamed(file.named)) return;
  HostFile opened = OpenHostFile(tree, file.name.view(), O_RDONLY, FileUse::kSettings);
  file.host_path = std::move(opened.host_path);
  file.fd = opened.fd;
  file.next = file.end = 0;
  file.buffer.clear();
  file.at_end_of_file = false;
  file.open_for_input = file.fd >= 0;
  if (file.fd < 0) SetFailure(FailureFromErrno(opened.error), ShownName(file) + ": " + opened.why);
}

void ReadTextLine(TextFile& file, ShortString& line) {
  line.Clear();
  if (!ReadyForInput(file)) return;
  while (line.length() < kShortStringCapacity) {
    const int c = PeekByte(file);
    if (c == kNoMore || EndsLine(c) || c == kEndOfText) break;
    line.Append(static_cast<char>(c));
    Consume(file);
  }
  if (IsFailurePending()) return;
  FinishLine(file);
}

bool TextFileAtEnd(TextFile& file) {
  if (!ReadyForInput(file)) return true;
  const int c = PeekByte(file);
  return c == kNoMore || c == kEndOfText;
}

void EndTextAtNul(TextFile& file) {
  if (!ReadyForInput(file) || PeekByte(file) == kNoMore) return;
  const auto from = file.buffer.begin() + static_cast<std::ptrdiff_t>(file.next);
  const auto to = file.buffer.begin() + static_cast<std::ptrdiff_t>(file.end);
  file.end = static_cast<std::size_t>(std::find(from, to, 0) - file.buffer.begin());
}

void CloseTextFile(TextFile& file) {
  if (IsFailurePending() || !FileUsable(file.named, file.fd, file.name.view())) return;
  const int result = SysClose(file.fd);
  file.fd = -1;
  file.open_for_input = false;
  if (result != 0 && errno != EINTR) FailCall(file, "closing");
}

}  // namespace mirvak
