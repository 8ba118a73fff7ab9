// Reading colours back from the terminal as PC attributes, for both ways a
// terminal shows bright foregrounds.
#include "support/pc_colours.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "support/pty_harness.h"

namespace mirvak::e2e {
namespace {

struct ColourCase {
  const char* sgr;  // what the program sent before the 'X'
  BrightColours mode;
  std::optional<int> attribute;
};

void PrintTo(const ColourCase& colour_case, std::ostream* out) {
  *out << '"' << Printable(colour_case.sgr) << "\" "
       << (colour_case.mode == BrightColours::kIndexes8To15 ? "indexes" : "bold");
}

class CellColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(CellColours, ReadBackAsPcAttribute) {
  TerminalScreen screen(10, 2);
  screen.Feed(std::string(GetParam().sgr) + "X");
  const CellView cell = screen.Cell(1, 1);
  EXPECT_EQ(PcAttributeOf(cell, GetParam().mode), GetParam().attribute) << DescribeCell(cell);
}

constexpr BrightColours kIndexes = BrightColours::kIndexes8To15;
constexpr BrightColours kBold = BrightColours::kBoldPlusIndex;

INSTANTIATE_TEST_SUITE_P(
    Sgr, CellColours,
    ::testing::Values(
        // ANSI red is PC 4 and ANSI blue is PC 1; green, grey, black stay.
        ColourCase{"\x1b[0;37;40m", kIndexes, 0x07}, ColourCase{"\x1b[0;31;44m", kIndexes, 0x14},
        ColourCase{"\x1b[0;36;43m", kIndexes, 0x63}, ColourCase{"\x1b[0;97;41m", kIndexes, 0x4F},
        ColourCase{"\x1b[0;94;40;5m", kIndexes, 0x89}, ColourCase{"\x1b[0;1;37;41m", kBold, 0x4F},
        ColourCase{"\x1b[0;1;33;40m", kBold, 0x0E}, ColourCase{"\x1b[0;32;40m", kBold, 0x02},
        // Not a PC attribute on that kind of terminal.
        ColourCase{"\x1b[0;1;37;41m", kIndexes, std::nullopt},
        ColourCase{"\x1b[0;97;41m", kBold, std::nullopt},
        ColourCase{"\x1b[0m", kIndexes, std::nullopt},
        ColourCase{"\x1b[0;37m", kIndexes, std::nullopt},
        ColourCase{"\x1b[0;37;40;7m", kIndexes, std::nullopt}));

TEST(TerminalScreen, ErasedCellsReadAsBlankSpaces) {
  TerminalScreen screen(10, 3);
  screen.Feed("\x1b[44mab\x1b[2J\x1b[2;3H\xc3\xa9 ");  // é, then a written space
  const CellView erased = screen.Cell(1, 1);
  EXPECT_EQ(erased.character, 0u);
  EXPECT_EQ(erased.glyph_utf8, " ");
  EXPECT_EQ(erased.background, 4) << "erase fills with the current background";
  EXPECT_EQ(screen.Cell(2, 3).glyph_utf8, "\xc3\xa9");
  EXPECT_NE(screen.Cell(2, 4).character, 0u);
  EXPECT_EQ(screen.TextAt(2, 2, 4), " \xc3\xa9  ");
  EXPECT_FALSE(screen.AllBlank());
  EXPECT_EQ(screen.Cursor().column, 5);
  EXPECT_EQ(screen.Cursor().row, 2);
}

}  // namespace
}  // namespace mirvak::e2e
