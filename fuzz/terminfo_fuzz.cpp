// ParseTerminfoEntry and ExpandTerminfo on any bytes. An accepted entry
// gives only values inside its file; every string of it, and the input
// itself as a format, expands the same way twice, leaves the output as it
// was when it fails, and never grows past what its codes can write.
//
// Input: two parameters (two bytes each, low first), a length byte and that
// many bytes of a string parameter, then the file (and the format).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/terminfo_entry.h"
#include "console/terminfo_parameters.h"
#include "fuzz_support.h"

namespace {

constexpr char kTarget[] = "terminfo";

// The most one %-code writes: a width or a precision of 1024 and the sign,
// prefix and digits of a number, or a string parameter whole.
constexpr std::size_t kMostPerCode = 1024 + 16;

void CheckExpansion(std::string_view format, const mirvak::TerminfoParameter (&parameters)[3],
                    std::size_t text_size) {
  mirvak::TerminfoStatics statics{};
  statics[0] = 7;
  std::string first = "kept";
  const bool expanded = mirvak::ExpandTerminfo(format, parameters, first, &statics);
  FUZZ_CHECK(kTarget, first.compare(0, 4, "kept") == 0, "the output's start was changed");
  if (!expanded) {
    FUZZ_CHECK(kTarget, first == "kept", "a failed expansion left output");
    FUZZ_CHECK(kTarget, statics[0] == 7, "a failed expansion changed a static variable");
  }
  FUZZ_CHECK(kTarget, first.size() - 4 <= format.size() * (kMostPerCode + text_size),
             "the output grew past what the codes can write");
  mirvak::TerminfoStatics again_statics{};
  again_statics[0] = 7;
  std::string second = "kept";
  FUZZ_CHECK(kTarget,
             mirvak::ExpandTerminfo(format, parameters, second, &again_statics) == expanded &&
                 second == first && again_statics == statics,
             "two expansions differ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mirvak::fuzz::ByteReader input(data, size);
  const auto first = static_cast<std::int16_t>(input.Number(2));
  const auto second = static_cast<std::int16_t>(input.Number(2));
  const std::string text = input.Counted();
  const std::string file = input.Rest();
  const mirvak::TerminfoParameter parameters[] = {first, second, std::string_view(text)};

  CheckExpansion(file, parameters, text.size());

  const std::optional<mirvak::TerminfoEntry> entry = mirvak::ParseTerminfoEntry(file);
  if (!entry) return 0;
  FUZZ_CHECK(kTarget, entry->bytes.view() == file, "the entry's bytes are not the file's");
  const std::string_view names = mirvak::TerminfoNames(*entry);
  FUZZ_CHECK(kTarget, names.find('\0') == std::string_view::npos, "a NUL in the names");
  for (int i = -1; i <= static_cast<int>(entry->string_count); ++i) {
    FUZZ_CHECK(kTarget, mirvak::TerminfoNumber(*entry, i) >= -1, "a negative number");
    mirvak::TerminfoFlag(*entry, i);
    const std::optional<std::string_view> value = mirvak::TerminfoString(*entry, i);
    if (!value) continue;
    const char* begin = entry->bytes.data.get() + entry->table;
    FUZZ_CHECK(kTarget,
               value->data() >= begin && value->data() + value->size() < begin + entry->table_size,
               "a string outside the string table, or without its NUL in it");
    FUZZ_CHECK(kTarget, value->find('\0') == std::string_view::npos, "a NUL in a string");
    CheckExpansion(*value, parameters, text.size());
  }
  return 0;
}
