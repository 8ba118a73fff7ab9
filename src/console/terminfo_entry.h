// A compiled terminfo entry as tic writes it (term(5)): the header's six
// little-endian shorts, the names, the booleans, an alignment byte, the
// numbers (16 bits in the legacy format, 32 bits in the extended-number
// one), the string offsets and the string table. Only the standard
// capabilities are read; the extended section after them is left alone.
//
// The file comes from outside the program, so every size and offset is
// checked against its length: a damaged file is either refused whole (a bad
// header or sections past its end) or loses the capabilities it damages.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirvak {

// Indexes of the standard capabilities in the entry's tables, in the order
// every terminfo implementation compiles them.
namespace terminfo {
inline constexpr int kAutoRightMargin = 1;     // am
inline constexpr int kEatNewlineGlitch = 4;    // xenl
inline constexpr int kGenericType = 6;         // gn
inline constexpr int kHardCopy = 7;            // hc
inline constexpr int kBackColorErase = 28;     // bce
inline constexpr int kMaxColors = 13;          // colors
inline constexpr int kBell = 1;                // bel
inline constexpr int kClearScreen = 5;         // clear
inline constexpr int kCursorAddress = 10;      // cup
inline constexpr int kEnterBlinkMode = 26;     // blink
inline constexpr int kEnterBoldMode = 27;      // bold
inline constexpr int kExitAttributeMode = 39;  // sgr0
inline constexpr int kScrollForward = 129;     // ind
inline constexpr int kSetAForeground = 359;    // setaf
inline constexpr int kSetABackground = 360;    // setab
}  // namespace terminfo

// Larger than any entry tic writes (it stops at 32768 bytes); a larger file
// is not a terminfo entry.
inline constexpr std::size_t kMaxTerminfoFileSize = 64 * 1024;

// A file's bytes, in storage made without clearing it first: the file is
// read straight into it.
struct TerminfoBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  static TerminfoBytes OfSize(std::size_t size) {
    return {std::make_unique_for_overwrite<char[]>(size), size};
  }
  std::string_view view() const { return {data.get(), size}; }
};

// The file's bytes and where its sections start; built only by
// ParseTerminfoEntry, which has checked that every section lies inside.
struct TerminfoEntry {
  TerminfoBytes bytes;
  std::size_t names = 0;
  std::size_t names_size = 0;
  std::size_t flags = 0;
  std::size_t flag_count = 0;
  std::size_t numbers = 0;
  std::size_t number_count = 0;
  std::size_t number_width = 2;  // bytes per number: 2 legacy, 4 extended
  std::size_t strings = 0;
  std::size_t string_count = 0;
  std::size_t table = 0;
  std::size_t table_size = 0;
};

// Nothing for a file that is no compiled entry or whose header's sections do
// not fit in it.
std::optional<TerminfoEntry> ParseTerminfoEntry(TerminfoBytes bytes);
// The same for a copy of `bytes`.
std::optional<TerminfoEntry> ParseTerminfoEntry(std::string_view bytes);

// False when absent, cancelled or beyond the entry's booleans.
bool TerminfoFlag(const TerminfoEntry& entry, int index);
// -1 when absent, cancelled, negative or beyond the entry's numbers.
int TerminfoNumber(const TerminfoEntry& entry, int index);
// Nothing when absent or cancelled, and when the offset or the string's
// terminating NUL lies outside the string table. The view is into `entry`.
std::optional<std::string_view> TerminfoString(const TerminfoEntry& entry, int index);
// The names line ("xterm-256color|xterm with 256 colors"), up to its NUL.
std::string_view TerminfoNames(const TerminfoEntry& entry);

}  // namespace mirvak
