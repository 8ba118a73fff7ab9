// The texts of the program's screens, with their pipe colour codes. Bytes are
// code page 437: 0xC4 horizontal line, 0xDA and 0xC0 box corners, 0xE1 the
// sharp s of the version, 0xF9 the small dot of the input field.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace mirvak {

// The texts `parts` one after the other, made when compiled like the texts
// built from them below: nothing of the screens is put together at start-up.
template <std::size_t... sizes>
constexpr std::array<char, (sizes + ...) - sizeof...(sizes)> Joined(
    const char (&... parts)[sizes]) {
  std::array<char, (sizes + ...) - sizeof...(sizes)> text{};
  std::size_t at = 0;
  const auto take = [&text, &at](const char* part, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) text[at++] = part[i];
  };
  (take(parts, sizes), ...);
  return text;
}

constexpr std::string_view ViewOf(const auto& text) {
  return {text.data(), text.size()};
}

// Row 1 of both screens; the credit text, in light grey, must keep the row
// within 79 columns so the banner takes exactly one row.
inline constexpr char kCreditText[] = "one line to every active node";
inline constexpr auto kBannerText =
    Joined("|08 %% |15Mirvak/2 |131.11\xE1|11 os/2 |08-|03-|11-|07", kCreditText, "    |08%%");
inline constexpr std::string_view kBanner = ViewOf(kBannerText);

// `start`, `count` times `repeated`, then `end`.
template <std::size_t count, std::size_t start_size, std::size_t end_size>
constexpr std::array<char, start_size - 1 + count + end_size - 1> Framed(
    const char (&start)[start_size], char repeated, const char (&end)[end_size]) {
  std::array<char, start_size - 1 + count + end_size - 1> text{};
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < start_size; ++i) text[at++] = start[i];
  for (std::size_t i = 0; i < count; ++i) text[at++] = repeated;
  for (std::size_t i = 0; i + 1 < end_size; ++i) text[at++] = end[i];
  return text;
}
inline constexpr auto kRuleLineText = Framed<78>("", '\xC4', "|07");
inline constexpr std::string_view kRuleLine = ViewOf(kRuleLineText);
inline constexpr char kNotFoundLine[] = "|04RENEGADE.DAT |15not found. Read the dam docs.";

inline constexpr char kActiveNodesStart[] = "|08-|03-|11< |03Active nodes : |11";
inline constexpr char kActiveNodesOf[] = "|03 of |11";
inline constexpr char kActiveNodesEnd[] = "|03 node(s)";

inline constexpr char kPromptStart[] = "|08-|03-|11< |03Enter broadcast message |15";
inline constexpr char kPromptEnd[] = ". ";
inline constexpr char kHintLine[] = "|11   Pipe & Carrots codes can be used.";
inline constexpr char kBoxTop[] = "|09\xDA\xC4 Enter Message |03";
inline constexpr auto kBoxBottomText = Framed<65>("|09\xC0> |03(|11", ' ', "|03)");
inline constexpr std::string_view kBoxBottom = ViewOf(kBoxBottomText);
inline constexpr char kFieldColour[] = "|14";
inline constexpr char kConfirmation[] = "|01(|09Message sent|01)";

// The input field inside the box of row 8.
inline constexpr int kFieldLength = 65;
inline constexpr int kFieldColumn = 5;
inline constexpr int kFieldRow = 8;
inline constexpr int kFieldInputColour = 11;
inline constexpr int kFieldFillColour = 3;
inline constexpr unsigned char kFieldFillCharacter = 0xF9;

}  // namespace mirvak
