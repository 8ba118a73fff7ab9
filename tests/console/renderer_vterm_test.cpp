// The renderer's output fed into libvterm must show every drawn cell of the
// model and its cursor after every frame, whatever console operations it
// gathers.
#ifdef MIRVAK_HAVE_VTERM

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <tuple>

#include "console/console.h"
#include "console/cp437.h"
#include "console/renderer.h"
#include "console/screen_model.h"
#include "console/terminal_capabilities.h"
#include "runtime/failure.h"
#include "runtime/short_string.h"
#include "tools/cp437_glyph.h"
#include "tools/terminal_screen.h"

namespace mirvak {
namespace {

using testing::BoldColours;
using testing::CellView;
using testing::GlyphOf;
using testing::TerminalScreen;

constexpr std::array<int, 8> kAnsiOfPc{0, 4, 2, 6, 1, 5, 3, 7};

struct TerminalKind {
  const char* label;
  const char* term;  // null: the ECMA-48 stand-ins
  bool utf8;
  friend void PrintTo(const TerminalKind& kind, std::ostream* os) { *os << kind.label; }
};

TerminalCapabilities CapsOf(const TerminalKind& kind) {
  return kind.term != nullptr ? LoadTerminalCapabilities(kind.term, -1) : Ecma48Capabilities();
}

// xterm-256color: 16 colours and bce; xterm: 8 colours, bright through bold;
// screen: no bce; vt100: no colours; ansi: the bottom-right cell would scroll.
const TerminalKind kKinds[] = {
    {"xterm256", "xterm-256color", true},
    {"xterm", "xterm", true},
    {"screen", "screen", true},
    {"vt100", "vt100", true},
    {"ecma", nullptr, true},
    {"ansi", "ansi", true},
    {"ascii", "xterm-256color", false},
};

bool IsBlank(std::uint8_t code) {
  return code == ' ' || code == 0 || code == 255;
}

::testing::AssertionResult ShowsModel(const TerminalScreen& term, const ScreenModel& model,
                                      const TerminalCapabilities& caps, bool utf8) {
  for (int row = 1; row <= model.height; ++row) {
    for (int column = 1; column <= model.width; ++column) {
      const Cell& cell = CellAt(model, column, row);
      if (!cell.drawn) continue;
      if (column == model.width && row == model.height && !caps.last_cell_safe) continue;
      const CellView seen = term.Cell(row, column);
      const int foreground = cell.attribute & 0x0F;
      const int background = (cell.attribute >> 4) & 0x07;
      const int want_background = caps.colours == 0 || background == 0 ? -1 : kAnsiOfPc[background];
      const int want_foreground =
          caps.colours == 0 ? -1 : kAnsiOfPc[foreground & 7] | (foreground & 8);
      const char* problem = nullptr;
      if (seen.background != want_background) {
        problem = "background";
      } else if (IsBlank(cell.character)) {
        if (seen.character != 0 && seen.character != ' ' &&
            seen.character != GlyphOf(cell.character, utf8)) {
          problem = "blank";
        }
      } else if (seen.character != GlyphOf(cell.character, utf8) || seen.width != 1) {
        problem = "glyph";
      } else if (seen.foreground != want_foreground) {
        problem = "foreground";
      } else if ((caps.colours == 0 || caps.colours == 8) && seen.bold != (foreground >= 8)) {
        problem = "bold";
      } else if (caps.colours >= 16 && seen.bold) {
        problem = "bold";
      } else if (seen.blink != ((cell.attribute & 0x80) != 0)) {
        problem = "blink";
      }
      if (problem != nullptr) {
        return ::testing::AssertionFailure()
               << problem << " at column " << column << ", row " << row << ": model code "
               << int{cell.character} << " attribute " << int{cell.attribute} << "; terminal U+"
               << std::hex << static_cast<unsigned>(seen.character) << std::dec << " fg "
               << seen.foreground << " bg " << seen.background << " bold " << seen.bold << " blink "
               << seen.blink;
      }
    }
  }
  if (term.Cursor().column != model.cursor_column || term.Cursor().row != model.cursor_row) {
    return ::testing::AssertionFailure()
           << "cursor at " << term.Cursor().column << "," << term.Cursor().row << ", model at "
           << model.cursor_column << "," << model.cursor_row;
  }
  return ::testing::AssertionSuccess();
}

// libvterm always erases with the current background. On a terminal without
// bce the renderer must erase (clear, scroll) only with the default one, so
// that both kinds of terminal end up alike: that is checked at each erase.
::testing::AssertionResult Feed(TerminalScreen& term, std::string_view out,
                                const TerminalCapabilities& caps, int height) {
  if (caps.background_colour_erase) {
    term.Feed(out);
    return ::testing::AssertionSuccess();
  }
  const std::string& clear = caps.clear_screen;
  std::size_t start = 0;
  for (std::size_t i = 0; i < out.size();) {
    const bool clears = !clear.empty() && out.compare(i, clear.size(), clear) == 0;
    if (!clears && out[i] != '\n') {
      ++i;
      continue;
    }
    term.Feed(std::string_view(out).substr(start, i - start));
    if ((clears || term.Cursor().row == height) && !term.PenBackgroundIsDefault()) {
      return ::testing::AssertionFailure()
             << (clears ? "clear" : "scroll") << " with a coloured background at byte " << i;
    }
    const std::size_t length = clears ? clear.size() : 1;
    term.Feed(std::string_view(out).substr(i, length));
    i += length;
    start = i;
  }
  term.Feed(std::string_view(out).substr(start));
  return ::testing::AssertionSuccess();
}

// One console operation on the model through the renderer, as the program's
// writes and moves make them, with random attributes; returns what it did
// and counts the bells it rang.
std::string RandomOperation(std::mt19937& random, Renderer& renderer, ScreenModel& model,
                            int& bells) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const auto write = [&](const std::string& text, std::uint8_t attribute) {
    bells += static_cast<int>(std::count(text.begin(), text.end(), '\a'));
    renderer.Write(model, text, attribute, false);
  };
  const auto attribute = static_cast<std::uint8_t>(pick(0, 255));
  const int kind = pick(0, 99);
  if (kind < 3) {
    renderer.Clear(model, attribute);
    return "clear";
  }
  if (kind < 18) {
    renderer.MoveCursor(model, pick(0, model.width + 1), pick(0, model.height + 1));
    return "move";
  }
  if (kind < 26) {
    renderer.MoveCursor(model, pick(1, model.width), model.height);
    write("\n", attribute);
    return "line feed on the last row";
  }
  if (kind < 31) {
    write("\b", attribute);
    return "backspace";
  }
  if (kind < 34) {
    write("\a", attribute);
    return "bell";
  }
  if (kind < 40) {
    write("\r\n", attribute);
    return "line end";
  }
  if (kind < 43) {
    renderer.MoveCursor(model, model.width, model.height);
    write(std::string(1, static_cast<char>(pick(0, 255))), attribute);
    return "write into the bottom-right cell";
  }
  // Mostly short texts; sometimes enough to scroll the screen more than once.
  const int count =
      kind < 48 ? pick(1, std::min(2 * model.width * model.height + 1, 600)) : pick(1, 20);
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(pick(0, 255));
  write(text, attribute);
  return "write " + std::to_string(count) + " characters";
}

struct ScreenSize {
  int width;
  int height;
  int operations;
  friend void PrintTo(const ScreenSize& size, std::ostream* os) {
    *os << size.width << "x" << size.height;
  }
};

class RandomSessionTest : public ::testing::TestWithParam<std::tuple<TerminalKind, ScreenSize>> {};

TEST_P(RandomSessionTest, TerminalShowsTheModelAfterEveryFrame) {
  const auto& [kind, size] = GetParam();
  const TerminalCapabilities caps = CapsOf(kind);
  auto model = std::make_unique<ScreenModel>();
  ResetScreen(*model, size.width, size.height);
  auto renderer = std::make_unique<Renderer>(caps, kind.utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii,
                                             size.width, size.height);
  TerminalScreen term(size.width, size.height, BoldColours::kBright);
  // Whatever the shell left: not the program's, and the cursor is elsewhere.
  term.Feed("$ run");
  std::mt19937 random(static_cast<unsigned>(size.width * 1000 + size.height));
  int bells = 0;
  for (int step = 0; step < size.operations; ++step) {
    // One operation a frame, or, every fourth step, up to eight, whose
    // changes the renderer must gather from all over the screen.
    std::string operation = RandomOperation(random, *renderer, *model, bells);
    for (int more = step % 4 == 3 ? 1 + step % 7 : 0; more > 0; --more) {
      operation += "; " + RandomOperation(random, *renderer, *model, bells);
    }
    const std::string out = renderer->Present(*model, FramePoint::kBeforeKeys);
    ASSERT_TRUE(Feed(term, out, caps, size.height)) << "step " << step << ", " << operation;
    ASSERT_TRUE(ShowsModel(term, *model, caps, kind.utf8)) << "step " << step << ", " << operation;
    ASSERT_EQ(term.bells(), bells) << "step " << step;
    ASSERT_EQ(renderer->Present(*model, FramePoint::kBeforeKeys), "")
        << "nothing changed, step " << step << ", " << operation;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RandomSessionTest,
    ::testing::Combine(::testing::ValuesIn(kKinds),
                       ::testing::Values(ScreenSize{80, 25, 300}, ScreenSize{100, 30, 200},
                                         ScreenSize{1, 1, 300}, ScreenSize{3, 2, 500})),
    [](const auto& info) {
      const TerminalKind& kind = std::get<0>(info.param);
      const ScreenSize& size = std::get<1>(info.param);
      return std::string(kind.label) + "_" + std::to_string(size.width) + "x" +
             std::to_string(size.height);
    });

// Every code in every attribute on the largest screen, then scrolling it.
TEST(LargestScreenTest, ShowsEveryCodeInEveryAttribute) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("xterm-256color", -1);
  auto model = std::make_unique<ScreenModel>();
  ResetScreen(*model, kMaxScreenSide, kMaxScreenSide);
  auto renderer = std::make_unique<Renderer>(caps, GlyphSet::kUtf8, kMaxScreenSide, kMaxScreenSide);
  TerminalScreen term(kMaxScreenSide, kMaxScreenSide, BoldColours::kBright);
  const auto render = [&] { term.Feed(renderer->Present(*model, FramePoint::kBeforeKeys)); };
  renderer->Clear(*model, 0x1F);
  for (int row = 1; row <= kMaxScreenSide; ++row) {
    for (int code = 0; code < 256; ++code) {
      const auto attribute = static_cast<std::uint8_t>(row - 1);
      renderer->MoveCursor(*model, code + 1, row);
      if (code == 7 || code == 8 || code == 10 || code == 13) {
        CellAt(*model, code + 1, row) = Cell{static_cast<std::uint8_t>(code), attribute, true};
      } else if (code + 1 != kMaxScreenSide || row != kMaxScreenSide) {
        renderer->Write(*model, std::string(1, static_cast<char>(code)), attribute, false);
      }
    }
  }
  render();
  ASSERT_TRUE(ShowsModel(term, *model, caps, true));
  for (int line = 0; line < 3; ++line) {
    renderer->Write(*model, "\r\nx", 0x2E, false);
    render();
    ASSERT_TRUE(ShowsModel(term, *model, caps, true)) << "after line " << line;
  }
}

// Cells the program never drew keep what the terminal had, also when the
// screen scrolls under them.
TEST(UndrawnCellsTest, KeepTheTerminalsOwnContent) {
  const TerminalCapabilities caps = LoadTerminalCapabilities("xterm-256color", -1);
  auto model = std::make_unique<ScreenModel>();
  ResetScreen(*model, 20, 4);
  auto renderer = std::make_unique<Renderer>(caps, GlyphSet::kUtf8, 20, 4);
  TerminalScreen term(20, 4, BoldColours::kBright);
  term.Feed("$ prompt\r\n\r\nleft over");
  const auto render = [&] { term.Feed(renderer->Present(*model, FramePoint::kBeforeKeys)); };
  const auto text_at = [&](int column, int row, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      text += static_cast<char>(term.Cell(row, column + i).character);
    }
    return text;
  };
  renderer->MoveCursor(*model, 10, 2);
  renderer->Write(*model, "ours", 0x0A, false);
  render();
  EXPECT_EQ(text_at(1, 1, 8), "$ prompt");
  EXPECT_EQ(text_at(10, 2, 4), "ours");
  EXPECT_EQ(text_at(1, 3, 9), "left over");
  ASSERT_TRUE(ShowsModel(term, *model, caps, true));

  renderer->MoveCursor(*model, 1, 4);
  renderer->Write(*model, "\n", 0x07, false);
  render();
  EXPECT_EQ(text_at(10, 1, 4), "ours");
  EXPECT_EQ(text_at(1, 2, 9), "left over");
  ASSERT_TRUE(ShowsModel(term, *model, caps, true));
}

// The console on the road of a failure report: the frame it holds reaches
// the terminal before the report, the reset after it. The report shares the
// output's descriptor here, so that the order shows.
struct FailureRoad {
  std::string output;
  int exit_status = -1;
};

// 25 rows "row 1" to "row 25", each ended, so that the first scrolls off an
// 80 x 25 screen.
void DrawRowsThatScroll() {
  for (int row = 1; row <= 25; ++row) {
    WriteText(ShortString("row " + std::to_string(row)));
    WriteLineEnd();
  }
}

// What `draw` draws on a cleared screen, then failure 5, checked. On a
// terminal (xterm-256color) or a pipe.
FailureRoad RunToAFailureReport(bool terminal, void (*draw)() = DrawRowsThatScroll) {
  int ends[2];  // what the test reads, what the console writes to
  if (terminal) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    if (openpty(&ends[0], &ends[1], nullptr, nullptr, &size) != 0) return {};
  } else if (pipe(ends) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    const int keys = open("/dev/null", O_RDONLY);
    if (keys < 0 || dup2(ends[1], 2) < 0 || setenv("TERM", "xterm-256color", 1) != 0) _exit(126);
    InitConsole(keys, ends[1]);
    ClearScreen();
    draw();
    SetFailure(5, "opening NODE.DAT: Permission denied");
    CheckFailure();
    _exit(126);
  }
  close(ends[1]);
  FailureRoad road;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n > 0) {
      road.output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // a pty's master reads EIO once the child is gone
    }
  }
  close(ends[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    road.exit_status = WEXITSTATUS(status);
  }
  return road;
}

const std::regex kReport("Runtime error 5 at [0-9A-F]{8} TID=1\\.\r\n");

TEST(FailureRoadTest, TheScreenIsDrawnBeforeTheReportAndResetAfterIt) {
  const FailureRoad road = RunToAFailureReport(true);
  EXPECT_EQ(road.exit_status, 5);
  std::smatch report;
  ASSERT_TRUE(std::regex_search(road.output, report, kReport)) << road.output;
  EXPECT_EQ(report.suffix().str(), "\x1b(B\x1b[m");
  TerminalScreen term(80, 25, BoldColours::kBright);
  term.Feed(report.prefix().str());
  // "row 1" has scrolled off: rows 2 to 25 stand on rows 1 to 24.
  for (int row = 1; row <= 25; ++row) {
    std::string text = row < 25 ? "row " + std::to_string(row + 1) : "";
    text.resize(80, ' ');
    EXPECT_EQ(term.RowText(row), text) << row;
  }
  EXPECT_EQ(term.Cursor().row, 25);
  EXPECT_EQ(term.Cursor().column, 1);
}

// A report that comes while the cursor stands inside the screen (in an input
// field) stands on a row of its own below it, and the shell's prompt after it.
TEST(FailureRoadTest, TheReportStandsBelowTheScreen) {
  const FailureRoad road = RunToAFailureReport(true, [] {
    for (int row = 1; row <= 8; ++row) {
      WriteText(ShortString("row " + std::to_string(row)));
      WriteLineEnd();
    }
    MoveCursor(5, 8);
  });
  EXPECT_EQ(road.exit_status, 5);
  TerminalScreen term(80, 25, BoldColours::kBright);
  term.Feed(road.output);
  EXPECT_EQ(term.RowText(8).substr(0, 6), "row 8 ");
  EXPECT_TRUE(
      std::regex_match(term.RowText(9), std::regex("Runtime error 5 at [0-9A-F]{8} TID=1\\. *")))
      << term.RowText(9);
  EXPECT_EQ(term.Cursor().row, 10);
  EXPECT_EQ(term.Cursor().column, 1);
}

// The scroll wrote the rows above the cursor; the last row waits for the end.
TEST(FailureRoadTest, ATranscriptWritesWhatItHoldsBeforeTheReportAndTheRestAfterIt) {
  const FailureRoad road = RunToAFailureReport(false);
  EXPECT_EQ(road.exit_status, 5);
  std::string held;
  for (int row = 1; row <= 24; ++row) held += "row " + std::to_string(row) + "\n";
  std::smatch report;
  ASSERT_TRUE(std::regex_search(road.output, report, kReport)) << road.output;
  EXPECT_EQ(report.prefix().str(), held);
  EXPECT_EQ(report.suffix().str(), "row 25\nmirvak: opening NODE.DAT: Permission denied\n");
}

}  // namespace
}  // namespace mirvak

#endif
