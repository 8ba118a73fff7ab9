#include "console/terminal_capabilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace mirvak {
namespace {

struct EntryCase {
  const char* term;  // null: TERM unset
  bool cursor_addressing;
  int colours;
  bool bce;
  bool last_cell_safe;
  std::string blue;         // foreground ANSI 4 (PC 1)
  std::string light_blue;   // foreground ANSI 12 (PC 9); empty: bold + blue
  std::string blue_ground;  // background ANSI 4
  std::string reset;
  std::string bold;
  std::string clear;
  std::string cup_5_3;  // column 5, row 3
  friend void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << (c.term != nullptr ? c.term : "TERM unset");
  }
};

class EntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, ReadsWhatTheTerminalNeeds) {
  const EntryCase& c = GetParam();
  const TerminalCapabilities caps = LoadTerminalCapabilities(c.term, -1);
  EXPECT_EQ(caps.cursor_addressing, c.cursor_addressing);
  EXPECT_EQ(caps.colours, c.colours);
  EXPECT_EQ(caps.background_colour_erase, c.bce);
  EXPECT_EQ(caps.last_cell_safe, c.last_cell_safe);
  EXPECT_EQ(ForegroundSequence(caps, 4), c.blue);
  EXPECT_EQ(ForegroundSequence(caps, 12), c.light_blue);
  EXPECT_EQ(BackgroundSequence(caps, 4), c.blue_ground);
  EXPECT_EQ(caps.reset_attributes, c.reset);
  EXPECT_EQ(caps.bold, c.bold);
  EXPECT_EQ(caps.clear_screen, c.clear);
  EXPECT_EQ(FormatCursorAddress(caps, 5, 3), c.cup_5_3);
  EXPECT_EQ(caps.bell, "\a");
  EXPECT_EQ(caps.scroll_forward, "\n");
  // Padding never reaches the output.
  for (const std::string* text : {&caps.clear_screen, &caps.reset_attributes, &caps.bold,
                                  &caps.blink, &caps.cursor_address}) {
    EXPECT_EQ(text->find("$<"), std::string::npos) << *text;
  }
}

// 8-colour entries give nonsense for setaf 8..15, so those stay empty; the
// others are complete.
TEST_P(EntryTest, ColourSequencesExistExactlyForUsableIndexes) {
  const TerminalCapabilities caps = LoadTerminalCapabilities(GetParam().term, -1);
  for (int i = 0; i < 16; ++i) {
    const bool usable = caps.colours > 0 && (i < 8 || caps.colours >= 16);
    EXPECT_EQ(!ForegroundSequence(caps, i).empty(), usable) << i;
    EXPECT_EQ(ForegroundSequence(caps, i).find("$<"), std::string::npos) << i;
    if (i < 8) {
      EXPECT_EQ(!BackgroundSequence(caps, i).empty(), caps.colours > 0) << i;
    }
  }
}

const std::string kXtermReset = "\x1b(B\x1b[m";
const std::string kScreenReset = "\x1b[m\x0f";

INSTANTIATE_TEST_SUITE_P(
    Terminals, EntryTest,
    ::testing::Values(EntryCase{"xterm-256color", true, 256, true, true, "\x1b[34m", "\x1b[94m",
                                "\x1b[44m", kXtermReset, "\x1b[1m", "\x1b[H\x1b[2J", "\x1b[3;5H"},
                      EntryCase{"xterm", true, 8, true, true, "\x1b[34m", "", "\x1b[44m",
                                kXtermReset, "\x1b[1m", "\x1b[H\x1b[2J", "\x1b[3;5H"},
                      EntryCase{"screen", true, 8, false, true, "\x1b[34m", "", "\x1b[44m",
                                kScreenReset, "\x1b[1m", "\x1b[H\x1b[J", "\x1b[3;5H"},
                      EntryCase{"tmux-256color", true, 256, false, true, "\x1b[34m", "\x1b[94m",
                                "\x1b[44m", kScreenReset, "\x1b[1m", "\x1b[H\x1b[J", "\x1b[3;5H"},
                      EntryCase{"linux", true, 8, true, true, "\x1b[34m", "", "\x1b[44m",
                                kScreenReset, "\x1b[1m", "\x1b[H\x1b[J", "\x1b[3;5H"},
                      // No colours at all; padding such as "$<50>" stripped.
                      EntryCase{"vt100", true, 0, false, true, "", "", "", kScreenReset, "\x1b[1m",
                                "\x1b[H\x1b[J", "\x1b[3;5H"},
                      // Wraps at once from the last column, so the bottom-right cell scrolls.
                      EntryCase{"ansi", true, 8, false, false, "\x1b[34m", "", "\x1b[44m",
                                "\x1b[0;10m", "\x1b[1m", "\x1b[H\x1b[J", "\x1b[3;5H"},
                      // A stream: none of the ECMA-48 stand-ins.
                      EntryCase{"dumb", false, 0, false, false, "", "", "", "", "", "", ""},
                      EntryCase{"unknown-term", true, 8, false, true, "\x1b[34m", "", "\x1b[44m",
                                "\x1b[0m", "\x1b[1m", "\x1b[H\x1b[2J", "\x1b[3;5H"},
                      EntryCase{nullptr, true, 8, false, true, "\x1b[34m", "", "\x1b[44m",
                                "\x1b[0m", "\x1b[1m", "\x1b[H\x1b[2J", "\x1b[3;5H"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
      std::string name = info.param.term != nullptr ? info.param.term : "unset";
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

TEST(EcmaFallbackTest, UnknownAndUnsetTerminalsGetExactlyTheEcmaSet) {
  EXPECT_EQ(LoadTerminalCapabilities("unknown-term", -1), Ecma48Capabilities());
  EXPECT_EQ(LoadTerminalCapabilities(nullptr, -1), Ecma48Capabilities());
  EXPECT_EQ(LoadTerminalCapabilities("", -1), Ecma48Capabilities());
}

TEST(EcmaFallbackTest, CursorAddressCoversTheWholeRange) {
  const TerminalCapabilities caps = Ecma48Capabilities();
  EXPECT_EQ(FormatCursorAddress(caps, 1, 1), "\x1b[1;1H");
  EXPECT_EQ(FormatCursorAddress(caps, 256, 100), "\x1b[100;256H");
}

// Entries loaded from terminfo keep their own cup; these forms exist in
// other entries and must format without terminfo loaded.
struct CupCase {
  std::string cup;
  int column;
  int row;
  std::string expected;
  friend void PrintTo(const CupCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.cup) << " at " << c.column << "," << c.row;
  }
};

class CupFormatTest : public ::testing::TestWithParam<CupCase> {};

TEST_P(CupFormatTest, FormatsWithoutTerminfo) {
  TerminalCapabilities caps = Ecma48Capabilities();
  caps.cursor_address = GetParam().cup;
  caps.cursor_address_from_terminfo = true;
  EXPECT_EQ(FormatCursorAddress(caps, GetParam().column, GetParam().row), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CupFormatTest,
    ::testing::Values(CupCase{"\x1b[%i%p1%d;%p2%dH", 5, 3, "\x1b[3;5H"},
                      CupCase{"\x1b[%i%p1%d;%p2%dH", 256, 256, "\x1b[256;256H"},
                      // Row before column, offset by a character constant or a number.
                      CupCase{"\x1bY%p1%' '%+%c%p2%' '%+%c", 5, 3, "\x1bY\"$"},
                      CupCase{"\x1b=%p1%{32}%+%c%p2%{32}%+%c", 5, 3, "\x1b=\"$"},
                      // Column first, 0-based.
                      CupCase{"\x1b&a%p2%dc%p1%dY", 5, 3, "\x1b&a4c2Y"},
                      CupCase{"\x1b[%i%p1%03d;%p2%2dH", 5, 3, "\x1b[003; 5H"},
                      CupCase{"%%%i%p1%d", 1, 7, "%7"},
                      // A conditional: the row only while it is below 8.
                      CupCase{"\x1b[%?%p1%{8}%<%t%p1%d%;H", 5, 3, "\x1b[2H"},
                      CupCase{"\x1b[%?%p1%{8}%<%t%p1%d%;H", 5, 9, "\x1b[H"},
                      // A code terminfo does not have: the ECMA-48 form.
                      CupCase{"\x1b[%p1%Qd;%p2%dH", 5, 3, "\x1b[3;5H"},
                      // Unfinished codes: the same.
                      CupCase{"\x1b[%p1%d;%p2%", 5, 3, "\x1b[3;5H"},
                      CupCase{"\x1b[%{12", 5, 3, "\x1b[3;5H"}));

TEST(CupFormatTest, NothingWithoutCursorAddressing) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("dumb", -1);
  EXPECT_EQ(FormatCursorAddress(caps, 1, 1), "");
}

// Entries with gaps and odd forms, compiled into a private terminfo directory.
class CustomEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tic";
    directory_ =
        std::filesystem::temp_directory_path() / ("mirvak-terminfo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory_);
    const auto source = directory_ / "entries.src";
    std::ofstream(source) <<
        // cup with a conditional, setaf without colors#, no sgr0/bold/setab.
        "mirvak-odd|odd terminal,\n"
        "\tam, xenl,\n"
        "\tcup=\\E[%?%p1%{9}%>%t%i%p1%d;%p2%dH%e%i%p1%d;%p2%dH%;,\n"
        "\tclear=\\E[2J$<20/>, bel=^G, ind=^J,\n"
        "\tsetaf=\\E[3%p1%dm,\n"
        // Row and column as characters offset by a blank.
        "mirvak-char|character addressing,\n"
        "\tcup=\\EY%p1%' '%+%c%p2%' '%+%c$<5>, clear=\\EH\\EJ,\n"
        // Codes terminfo does not have in cup and setaf.
        "mirvak-broken|malformed strings,\n"
        "\tcolors#8, cup=\\E[%p1%QH, setaf=\\E[3%p1%Qm, setab=\\E[4%p1%dm,\n";
    const std::string command =
        "tic -o '" + directory_.string() + "' '" + source.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_EQ(setenv("TERMINFO", directory_.c_str(), 1), 0);
  }
  void TearDown() override {
    unsetenv("TERMINFO");
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  std::filesystem::path directory_;
};

TEST_F(CustomEntryTest, MissingPiecesComeFromEcma) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("mirvak-odd", -1);
  const TerminalCapabilities ecma = Ecma48Capabilities();
  EXPECT_TRUE(caps.cursor_addressing);
  EXPECT_EQ(caps.clear_screen, "\x1b[2J");
  EXPECT_EQ(caps.reset_attributes, ecma.reset_attributes);
  EXPECT_EQ(caps.bold, ecma.bold);
  // setaf alone still means colours.
  EXPECT_EQ(caps.colours, 8);
  EXPECT_EQ(ForegroundSequence(caps, 1), "\x1b[31m");
  EXPECT_EQ(BackgroundSequence(caps, 1), BackgroundSequence(ecma, 1));
  // The conditional cup is the entry's own.
  EXPECT_TRUE(caps.cursor_address_from_terminfo);
  EXPECT_EQ(FormatCursorAddress(caps, 12, 11), "\x1b[11;12H");
  EXPECT_EQ(FormatCursorAddress(caps, 3, 2), "\x1b[2;3H");
}

TEST_F(CustomEntryTest, MalformedStringsGetTheEcmaForms) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("mirvak-broken", -1);
  const TerminalCapabilities ecma = Ecma48Capabilities();
  EXPECT_TRUE(caps.cursor_addressing);
  EXPECT_FALSE(caps.cursor_address_from_terminfo);
  EXPECT_EQ(FormatCursorAddress(caps, 12, 11), "\x1b[11;12H");
  EXPECT_EQ(caps.colours, 8);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(ForegroundSequence(caps, i), ForegroundSequence(ecma, i)) << i;
  }
  // setab is well formed: the entry's own.
  EXPECT_EQ(BackgroundSequence(caps, 2), "\x1b[42m");
}

TEST_F(CustomEntryTest, OwnCursorAddressingIsKept) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("mirvak-char", -1);
  EXPECT_TRUE(caps.cursor_address_from_terminfo);
  EXPECT_EQ(FormatCursorAddress(caps, 1, 1), "\x1bY  ");
  EXPECT_EQ(FormatCursorAddress(caps, 80, 25), "\x1bY8o");
  // No setaf at all: no colours, and no colour sequences.
  EXPECT_EQ(caps.colours, 0);
  EXPECT_EQ(ForegroundSequence(caps, 7), "");
  // No automatic margins: the last cell is safe.
  EXPECT_TRUE(caps.last_cell_safe);
}

}  // namespace
}  // namespace mirvak
