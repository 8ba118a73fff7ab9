// Reading the terminal's cells back as PC text attributes: foreground in bits
// 0-3, background in bits 4-6, blink in bit 7. PC colour numbers map to ANSI
// palette indexes through the low three bits {0,4,2,6,1,5,3,7} (the map is its
// own inverse), bit 3 kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/terminal_screen.h"

namespace mirvak::e2e {

using testing::CellView;
using testing::kDefaultColour;
using testing::TerminalScreen;

// How bright foregrounds (PC 8-15) reach the terminal.
enum class BrightColours {
  kIndexes8To15,   // 16-colour terminals such as xterm-256color: ANSI 8-15
  kBoldPlusIndex,  // 8-colour terminals such as xterm, linux: bold + ANSI 0-7
};

BrightColours BrightColoursFor(std::string_view term);

int AnsiIndexForPc(int pc_colour);
int PcColourForAnsi(int ansi_index);

// The PC attribute the cell shows, or nullopt when its colours are not ones a
// PC attribute produces on this kind of terminal: a default colour, an index
// above 15, reverse video, or bold where bright colours have their own indexes.
std::optional<int> PcAttributeOf(const CellView& cell, BrightColours mode);

// "'A' fg 7+bold bg 0 blink": for failure messages.
std::string DescribeCell(const CellView& cell);

// One line per row, two hex digits per cell ("--" where PcAttributeOf has no
// answer): for failure messages about colours.
std::string DumpPcAttributes(const TerminalScreen& screen, BrightColours mode);

}  // namespace mirvak::e2e
