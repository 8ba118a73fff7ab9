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

// What the installed entries (ncurses-base, ncurses-term) give, as libtinfo
// reads them, and the ECMA-48 stand-ins where TERM names no entry.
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
  std::string cup_5_3;    // column 5, row 3
  std::string cup_80_25;  // column 80, row 25
  friend void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << (c.term != nullptr ? c.term : "TERM unset");
  }
};

class EntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryTest, ReadsWhatTheTerminalNeeds) {
  const EntryCase& c = GetParam();
  const TerminalCapabilities caps = LoadTerminalCapabilities(c.term, -1);
  EXPECT_EQ(!caps.cursor_address.empty(), c.cursor_addressing);
  EXPECT_EQ(caps.colours, c.colours);
  EXPECT_EQ(caps.background_colour_erase, c.bce);
  EXPECT_EQ(caps.last_cell_safe, c.last_cell_safe);
  EXPECT_EQ(caps.foreground[4], c.blue);
  EXPECT_EQ(caps.foreground[12], c.light_blue);
  EXPECT_EQ(caps.background[4], c.blue_ground);
  EXPECT_EQ(caps.reset_attributes, c.reset);
  EXPECT_EQ(caps.bold, c.bold);
  EXPECT_EQ(caps.clear_screen, c.clear);
  EXPECT_EQ(FormatCursorAddress(caps, 5, 3), c.cup_5_3);
  EXPECT_EQ(FormatCursorAddress(caps, 80, 25), c.cup_80_25);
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
  for (std::size_t i = 0; i < 16; ++i) {
    const bool usable = caps.colours > 0 && (i < 8 || caps.colours >= 16);
    EXPECT_EQ(!caps.foreground[i].empty(), usable) << i;
    EXPECT_EQ(caps.foreground[i].find("$<"), std::string::npos) << i;
    if (i < 8) {
      EXPECT_EQ(!caps.background[i].empty(), caps.colours > 0) << i;
    }
  }
}

const std::string kXtermReset = "\x1b(B\x1b[m";
const std::string kScreenReset = "\x1b[m\x0f";

INSTANTIATE_TEST_SUITE_P(
    Terminals, EntryTest,
    ::testing::Values(
        EntryCase{"xterm-256color", true, 256, true, true, "\x1b[34m", "\x1b[94m", "\x1b[44m",
                  kXtermReset, "\x1b[1m", "\x1b[H\x1b[2J", "\x1b[3;5H", "\x1b[25;80H"},
        EntryCase{"xterm", true, 8, true, true, "\x1b[34m", "", "\x1b[44m", kXtermReset, "\x1b[1m",
                  "\x1b[H\x1b[2J", "\x1b[3;5H", "\x1b[25;80H"},
        EntryCase{"screen", true, 8, false, true, "\x1b[34m", "", "\x1b[44m", kScreenReset,
                  "\x1b[1m", "\x1b[H\x1b[J", "\x1b[3;5H", "\x1b[25;80H"},
        EntryCase{"tmux-256color", true, 256, false, true, "\x1b[34m", "\x1b[94m", "\x1b[44m",
                  kScreenReset, "\x1b[1m", "\x1b[H\x1b[J", "\x1b[3;5H", "\x1b[25;80H"},
        EntryCase{"linux", true, 8, true, true, "\x1b[34m", "", "\x1b[44m", kScreenReset, "\x1b[1m",
                  "\x1b[H\x1b[J", "\x1b[3;5H", "\x1b[25;80H"},
        // No colours at all; padding such as "$<50>" stripped, from the
        // strings and from what their expansion gives ("$<5>" in cup).
        EntryCase{"vt100", true, 0, false, true, "", "", "", kScreenReset, "\x1b[1m",
                  "\x1b[H\x1b[J", "\x1b[3;5H", "\x1b[25;80H"},
        // Wraps at once from the last column, so the bottom-right cell scrolls.
        EntryCase{"ansi", true, 8, false, false, "\x1b[34m", "", "\x1b[44m", "\x1b[0;10m",
                  "\x1b[1m", "\x1b[H\x1b[J", "\x1b[3;5H", "\x1b[25;80H"},
        // Row and column as characters offset by a blank; no colours, no sgr0.
        EntryCase{"vt52", true, 0, false, true, "", "", "", "\x1b[0m", "\x1b[1m", "\x1bH\x1bJ",
                  "\x1bY\"$", "\x1bY8o"},
        // A stream: none of the ECMA-48 stand-ins.
        EntryCase{"dumb", false, 0, false, false, "", "", "", "", "", "", "", ""},
        EntryCase{"unknown-term", true, 8, false, true, "\x1b[34m", "", "\x1b[44m", "\x1b[0m",
                  "\x1b[1m", "\x1b[H\x1b[2J", "\x1b[3;5H", "\x1b[25;80H"},
        EntryCase{nullptr, true, 8, false, true, "\x1b[34m", "", "\x1b[44m", "\x1b[0m", "\x1b[1m",
                  "\x1b[H\x1b[2J", "\x1b[3;5H", "\x1b[25;80H"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) {
      std::string name = info.param.term != nullptr ? info.param.term : "unset";
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

// A TERM that is unset, unknown, or no plain file name is looked up nowhere:
// the terminal gets exactly the ECMA-48 set, also where the name would lead
// to a real entry.
TEST(EcmaFallbackTest, UnknownUnsetAndUnsafeTerminalsGetExactlyTheEcmaSet) {
  const std::string names[] = {"unknown-term",
                               "",
                               ".",
                               "..",
                               "x/xterm",
                               "../terminfo/x/xterm",
                               "/usr/share/terminfo/x/xterm",
                               "/lib/terminfo/x/xterm",
                               std::string(300, 'x')};
  for (const std::string& name : names) {
    EXPECT_EQ(LoadTerminalCapabilities(name.c_str(), -1), Ecma48Capabilities()) << name;
  }
  EXPECT_EQ(LoadTerminalCapabilities(nullptr, -1), Ecma48Capabilities());
  EXPECT_NE(LoadTerminalCapabilities("xterm", -1), Ecma48Capabilities());
}

TEST(EcmaFallbackTest, TerminalNameSafety) {
  EXPECT_TRUE(IsTerminalNameSafe("xterm-256color"));
  EXPECT_TRUE(IsTerminalNameSafe(std::string(255, 'x')));
  EXPECT_FALSE(IsTerminalNameSafe(std::string(256, 'x')));
  EXPECT_FALSE(IsTerminalNameSafe(std::string("xt\0rm", 5)));
}

TEST(EcmaFallbackTest, CursorAddressCoversTheWholeRange) {
  const TerminalCapabilities caps = Ecma48Capabilities();
  EXPECT_EQ(FormatCursorAddress(caps, 1, 1), "\x1b[1;1H");
  EXPECT_EQ(FormatCursorAddress(caps, 256, 100), "\x1b[100;256H");
}

// The cup string gets the row before the column, both 0-based, whatever
// order and form the string prints them in.
TEST(CursorAddressTest, FormsOfOtherEntries) {
  struct Case {
    std::string cup;
    std::string expected;  // column 5, row 3
  } cases[] = {
      {"\x1b[%i%p1%d;%p2%dH", "\x1b[3;5H"},
      {"\x1b=%p1%{32}%+%c%p2%{32}%+%c", "\x1b=\"$"},
      {"\x1b&a%p2%dc%p1%dY", "\x1b&a4c2Y"},
      {"\x1b[%i%p1%03d;%p2%2dH", "\x1b[003; 5H"},
      {"\x1b[%?%p1%{8}%<%t%p1%d%;H", "\x1b[2H"},
      // A string that takes a parameter as text would read a number as a
      // pointer: the ECMA-48 form is taken instead.
      {"\x1b[%p1%s;%p2%dH", "\x1b[3;5H"},
      {"\x1b[%p1%l%dH", "\x1b[3;5H"},
      {"\x1b[%p1%:-3s;%p2%dH", "\x1b[3;5H"},
  };
  for (const Case& c : cases) {
    TerminalCapabilities caps = Ecma48Capabilities();
    caps.cursor_address = c.cup;
    EXPECT_EQ(FormatCursorAddress(caps, 5, 3), c.expected) << ::testing::PrintToString(c.cup);
  }
}

TEST(CursorAddressTest, NothingWithoutCursorAddressing) {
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
        // Strings that take their parameter as text.
        "mirvak-text|text parameters,\n"
        "\tcolors#8, cup=\\E[%p1%s;%p2%sH, setaf=\\E[3%p1%sm, setab=\\E[4%p1%dm,\n"
        // A printing terminal and a generic one, which libtinfo refuses.
        "mirvak-paper|printing terminal,\n"
        "\thc, cup=\\E[%i%p1%d;%p2%dH, bel=^G,\n"
        "mirvak-generic|generic terminal,\n"
        "\tgn, bel=^G,\n";
    const std::string command =
        "tic -x -o '" + directory_.string() + "' '" + source.string() + "' 2>/dev/null";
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
  EXPECT_FALSE(caps.cursor_address.empty());
  EXPECT_EQ(caps.clear_screen, "\x1b[2J");
  EXPECT_EQ(caps.reset_attributes, ecma.reset_attributes);
  EXPECT_EQ(caps.bold, ecma.bold);
  // setaf alone still means colours.
  EXPECT_EQ(caps.colours, 8);
  EXPECT_EQ(caps.foreground[1], "\x1b[31m");
  EXPECT_EQ(caps.background, ecma.background);
  // The conditional cup is the entry's own.
  EXPECT_EQ(FormatCursorAddress(caps, 12, 11), "\x1b[11;12H");
  EXPECT_EQ(FormatCursorAddress(caps, 3, 2), "\x1b[2;3H");
  EXPECT_TRUE(caps.last_cell_safe);
}

TEST_F(CustomEntryTest, StringsThatTakeTextGetTheEcmaForms) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("mirvak-text", -1);
  const TerminalCapabilities ecma = Ecma48Capabilities();
  EXPECT_FALSE(caps.cursor_address.empty());
  EXPECT_EQ(caps.cursor_address, ecma.cursor_address);
  EXPECT_EQ(FormatCursorAddress(caps, 12, 11), "\x1b[11;12H");
  EXPECT_EQ(caps.colours, 8);
  EXPECT_EQ(caps.foreground, ecma.foreground);
  // setab is well formed: the entry's own.
  EXPECT_EQ(caps.background[2], "\x1b[42m");
}

// libtinfo loads these and then refuses them; the load leaves nothing behind
// (the sanitizer build checks for leaks), however often it runs.
TEST_F(CustomEntryTest, RefusedTerminalsGetTheEcmaSet) {
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(LoadTerminalCapabilities("mirvak-paper", -1), Ecma48Capabilities());
    EXPECT_EQ(LoadTerminalCapabilities("mirvak-generic", -1), Ecma48Capabilities());
    EXPECT_EQ(LoadTerminalCapabilities("mirvak-odd", -1).clear_screen, "\x1b[2J");
  }
}

}  // namespace
}  // namespace mirvak
