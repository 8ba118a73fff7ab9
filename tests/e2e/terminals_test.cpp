// The broadcast screen on the terminals the program may meet, in a UTF-8
// locale and in the C locale: the glyphs, the colours as near as each
// terminal comes, and a message typed and delivered on every one.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

struct TerminalKind {
  const char* name;
  std::optional<const char*> term;  // nullopt: TERM unset
  // nullopt: no cursor addressing; the output is a plain stream.
  std::optional<ColourKind> colours;
};

struct LocaleKind {
  const char* name;
  const char* lang;
  GlyphKind glyphs;
};

void PrintTo(const TerminalKind& kind, std::ostream* out) {
  *out << kind.name;
}

void PrintTo(const LocaleKind& kind, std::ostream* out) {
  *out << kind.name;
}

const TerminalKind kTerminals[] = {
    {"Xterm256", "xterm-256color", ColourKind::kSixteen},
    {"Xterm", "xterm", ColourKind::kEightWithBold},
    {"Screen", "screen", ColourKind::kEightWithBold},
    {"Tmux256", "tmux-256color", ColourKind::kSixteen},
    {"Linux", "linux", ColourKind::kEightWithBold},
    {"Vt100", "vt100", ColourKind::kNone},
    {"Dumb", "dumb", std::nullopt},
    // Without a terminfo entry: the ECMA-48 sequences, 8 colours.
    {"Unknown", "mirvak-no-such-terminal", ColourKind::kEightWithBold},
    {"Unset", std::nullopt, ColourKind::kEightWithBold},
};

const LocaleKind kLocales[] = {
    {"Utf8", "C.UTF-8", GlyphKind::kUtf8},
    {"C", "C", GlyphKind::kAscii},
};

using TerminalCase = std::tuple<TerminalKind, LocaleKind>;

class OnTerminal : public ::testing::TestWithParam<TerminalCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeBbsTree(directory_));
    RunOptions options = OptionsIn(directory_);
    options.environment["TERM"] = terminal().term;
    options.environment["LANG"] = locale().lang;
    ASSERT_TRUE(session_.Start(options));
    // Waiting for keys only happens in the field, once the screen is drawn.
    ASSERT_TRUE(session_.WaitUntilIdle()) << session_.Dump();
  }

  const TerminalKind& terminal() const { return std::get<0>(GetParam()); }
  const LocaleKind& locale() const { return std::get<1>(GetParam()); }

  TempDirectory directory_;
  Session session_;
};

TEST_P(OnTerminal, ShowsTheScreenAndDeliversATypedMessage) {
  const TerminalScreen& screen = session_.screen();
  if (terminal().colours) {
    const Look look{*terminal().colours, locale().glyphs};
    const std::vector<Runs> rows = BroadcastScreenRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(RowShows(screen, static_cast<int>(i) + 1, rows[i], look));
    }
    EXPECT_TRUE(RowsBlankFrom(screen, 10));
    EXPECT_EQ(screen.Cursor().column, 5) << screen.Dump();
    EXPECT_EQ(screen.Cursor().row, 8) << screen.Dump();

    ASSERT_TRUE(session_.Type("hi\r"));
    const Result result = session_.Finish();
    EXPECT_TRUE(RowShows(screen, 8, FieldRow("hi"), look));
    EXPECT_TRUE(RowShows(screen, 9, ConfirmationRow(), look));
    EXPECT_TRUE(RowsBlankFrom(screen, 10));
    ExpectCleanEnd(result);
  } else {
    ASSERT_TRUE(session_.Type("hi\r"));
    const Result result = session_.Finish();
    // A transcript: the rows in order, and nothing the terminal cannot take
    // (in raw mode it needs CR LF).
    const std::string& output = result.output_bytes;
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << Printable(output);
    EXPECT_EQ(output.find('\b'), std::string::npos) << Printable(output);
    std::size_t at = 0;
    for (const char* text :
         {"Mirvak/2 1.11", "\r\n--< Active nodes : 3 of 4 node(s)\r\n",
          "\r\n--< Enter broadcast message Sysop.\r\n", "Pipe & Carrots codes can be used.",
          "Enter Message\r\n", "(hi)\r\n(Message sent)\r\n"}) {
      at = output.find(text, at);
      EXPECT_NE(at, std::string::npos) << "\"" << text << "\" in \"" << Printable(output) << "\"";
      if (at == std::string::npos) break;
    }
    EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
    EXPECT_EQ(result.standard_error, "") << Printable(result.standard_error);
    EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  }
  const std::string record = BroadcastRecord("[SO]", "Sysop", "hi");
  for (const char* node : {"data/MESSAGE.1", "data/MESSAGE.3", "data/MESSAGE.4"}) {
    EXPECT_EQ(directory_.ReadFile(node), record) << node;
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, OnTerminal,
                         ::testing::Combine(::testing::ValuesIn(kTerminals),
                                            ::testing::ValuesIn(kLocales)),
                         [](const ::testing::TestParamInfo<TerminalCase>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

// A code page 437 locale, as BBS terminal programs use: the glyphs go as the
// code page's own bytes (the box's corner 218 and line 196, the rule's 78
// lines), not as UTF-8 nor as ASCII look-alikes.
TEST(OnACodePage437Terminal, TheGlyphsAreTheCodePagesOwnBytes) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.environment["LANG"] = "en_US.IBM437";
  Session session;
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitUntilIdle()) << session.Dump();
  ASSERT_TRUE(session.Type("hi\r"));
  const Result result = session.Finish();
  const std::string& output = result.output_bytes;
  EXPECT_NE(output.find("\xDA\xC4 Enter Message"), std::string::npos) << Printable(output);
  EXPECT_NE(output.find(std::string(78, '\xC4')), std::string::npos) << Printable(output);
  EXPECT_NE(output.find("\xC0> "), std::string::npos) << Printable(output);
  EXPECT_NE(output.find("1.11\xE1"), std::string::npos) << Printable(output);
  EXPECT_EQ(output.find("\xE2\x94"), std::string::npos)
      << "UTF-8 box drawing: " << Printable(output);
  ExpectCleanEnd(result);
  EXPECT_EQ(directory.ReadFile("data/MESSAGE.1"), BroadcastRecord("[SO]", "Sysop", "hi"));
}

}  // namespace
}  // namespace mirvak::e2e
