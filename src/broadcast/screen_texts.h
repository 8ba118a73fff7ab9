// The texts of the program's screens, with their pipe colour codes. Bytes are
// code page 437: 0xC4 horizontal line, 0xDA and 0xC0 box corners, 0xE1 the
// sharp s of the version, 0xF9 the small dot of the input field.
#pragma once

#include <string>

namespace mirvak {

// Row 1 of both screens; the credit text, in light grey, must keep the row
// within 79 columns so the banner takes exactly one row.
inline constexpr char kCreditText[] = "one line to every active node";
inline const std::string kBanner =
    std::string("|08 %% |15Mirvak/2 |131.11\xE1|11 os/2 |08-|03-|11-|07") + kCreditText +
    "    |08%%";
inline const std::string kRuleLine = std::string(78, '\xC4') + "|07";
inline constexpr char kNotFoundLine[] = "|04RENEGADE.DAT |15not found. Read the dam docs.";

inline constexpr char kActiveNodesStart[] = "|08-|03-|11< |03Active nodes : |11";
inline constexpr char kActiveNodesOf[] = "|03 of |11";
inline constexpr char kActiveNodesEnd[] = "|03 node(s)";

inline constexpr char kPromptStart[] = "|08-|03-|11< |03Enter broadcast message |15";
inline constexpr char kPromptEnd[] = ". ";
inline constexpr char kHintLine[] = "|11   Pipe & Carrots codes can be used.";
inline constexpr char kBoxTop[] = "|09\xDA\xC4 Enter Message |03";
inline const std::string kBoxBottom = "|09\xC0> |03(|11" + std::string(65, ' ') + "|03)";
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
