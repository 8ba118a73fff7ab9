// The renderer's bytes: short moves, attribute sequences only on change, no
// stray control bytes. libvterm checks the picture (renderer_vterm_test).
#include "console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/screen_model.h"
#include "console/terminal_capabilities.h"

namespace mirvak {
namespace {

const std::string kXtermReset = "\x1b(B\x1b[m";
const std::string kScreenReset = "\x1b[m\x0f";

// A model and a renderer on one terminal, changed through the renderer as
// the console changes it.
struct Session {
  Session(const TerminalCapabilities& caps, int width = 80, int height = 25, bool utf8 = true)
      : model(std::make_unique<ScreenModel>()),
        renderer(std::make_unique<Renderer>(caps, utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii, width,
                                            height)) {
    ResetScreen(*model, width, height);
  }
  // The bytes of the next frame: what brings the terminal up to date.
  std::string Render(FramePoint point = FramePoint::kBeforeKeys) {
    return renderer->Present(*model, point);
  }
  void Clear(std::uint8_t attribute) { renderer->Clear(*model, attribute); }
  void Move(int column, int row) { renderer->MoveCursor(*model, column, row); }
  void Write(const std::string& text, std::uint8_t attribute) {
    renderer->Write(*model, text, attribute, false);
  }
  std::unique_ptr<ScreenModel> model;
  std::unique_ptr<Renderer> renderer;
};

TerminalCapabilities Xterm256() {
  return LoadTerminalCapabilities("xterm-256color", -1);
}

struct MoveCase {
  int from_column, from_row, to_column, to_row;
  std::string expected;
  friend void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.from_column << "," << c.from_row << " to " << c.to_column << "," << c.to_row;
  }
};

class CursorMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CursorMoveTest, TakesTheShortestMove) {
  const MoveCase& c = GetParam();
  Session session(Ecma48Capabilities());
  session.Clear(0x07);
  session.Move(c.from_column, c.from_row);
  session.Render();
  session.Move(c.to_column, c.to_row);
  EXPECT_EQ(session.Render(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, CursorMoveTest,
    ::testing::Values(MoveCase{10, 5, 10, 5, ""}, MoveCase{10, 5, 1, 5, "\r"},
                      MoveCase{10, 5, 9, 5, "\b"}, MoveCase{10, 5, 10, 6, "\n"},
                      MoveCase{10, 24, 10, 25, "\n"}, MoveCase{10, 5, 1, 6, "\r\n"},
                      // Right over a blank the pen draws as it is: the blank again.
                      MoveCase{10, 5, 11, 5, " "}, MoveCase{10, 5, 8, 5, "\x1b[5;8H"},
                      MoveCase{10, 5, 10, 4, "\x1b[4;10H"},
                      MoveCase{10, 5, 80, 25, "\x1b[25;80H"}));

// A far move goes through the terminal's own cursor addressing, whatever its
// form.
TEST(CursorAddressing, FarMovesUseTheTerminalsOwnForm) {
  struct Form {
    const char* cup;
    std::string expected;  // the move to column 40, row 12
  };
  for (const Form& form :
       {Form{"\x1b[%i%p1%d;%p2%dH", "\x1b[12;40H"}, Form{"\x1bY%p1%' '%+%c%p2%' '%+%c", "\x1bY+G"},
        Form{"\x1b[%i%p1%03d;%p2%03dH", "\x1b[012;040H"}}) {
    TerminalCapabilities caps = Ecma48Capabilities();
    caps.cursor_address = form.cup;
    Session session(caps);
    session.Clear(0x07);
    session.Render();
    session.Move(40, 12);
    EXPECT_EQ(session.Render(), form.expected) << form.cup;
  }
}

// The terminal's pen starts as the clear's attribute; one character is
// written in another. terminfo has no "bold off", "blink off" or "default
// background": those go through sgr0.
struct PenCase {
  const char* term;
  std::uint8_t from;
  std::uint8_t to;
  std::string expected;
  friend void PrintTo(const PenCase& c, std::ostream* os) {
    *os << c.term << " " << int{c.from} << " to " << int{c.to};
  }
};

class PenChangeTest : public ::testing::TestWithParam<PenCase> {};

TEST_P(PenChangeTest, SendsOnlyWhatChanges) {
  const PenCase& c = GetParam();
  Session session(LoadTerminalCapabilities(c.term, -1));
  session.Clear(c.from);
  session.Render();
  session.Write("x", c.to);
  EXPECT_EQ(session.Render(), c.expected + "x");
}

INSTANTIATE_TEST_SUITE_P(
    Pens, PenChangeTest,
    ::testing::Values(PenCase{"xterm-256color", 0x07, 0x07, ""},
                      PenCase{"xterm-256color", 0x07, 0x0F, "\x1b[97m"},
                      PenCase{"xterm-256color", 0x07, 0x09, "\x1b[94m"},
                      PenCase{"xterm-256color", 0x07, 0x06, "\x1b[33m"},
                      PenCase{"xterm-256color", 0x07, 0x17, "\x1b[44m"},
                      PenCase{"xterm-256color", 0x1E, 0x4E, "\x1b[41m"},
                      PenCase{"xterm-256color", 0x17, 0x07, kXtermReset + "\x1b[37m"},
                      PenCase{"xterm-256color", 0x07, 0x87, "\x1b[5m"},
                      PenCase{"xterm-256color", 0x87, 0x07, kXtermReset + "\x1b[37m"},
                      // 8 colours: bright is bold on the colour's dark version.
                      PenCase{"xterm", 0x07, 0x0F, "\x1b[1m"},
                      PenCase{"xterm", 0x07, 0x09, "\x1b[1m\x1b[34m"},
                      PenCase{"xterm", 0x0F, 0x0E, "\x1b[33m"},
                      PenCase{"xterm", 0x0F, 0x07, kXtermReset + "\x1b[37m"},
                      PenCase{"xterm", 0x9F, 0x1F, kXtermReset + "\x1b[1m\x1b[37m\x1b[44m"},
                      // No colours: only bold and blink are left to show.
                      PenCase{"vt100", 0x07, 0x01, ""}, PenCase{"vt100", 0x07, 0x0C, "\x1b[1m"},
                      PenCase{"vt100", 0x0C, 0x04, kScreenReset},
                      PenCase{"vt100", 0x07, 0x87, "\x1b[5m"}));

TEST(RendererBytesTest, FirstDrawingStartsFromAnUnknownPen) {
  Session session(Xterm256());
  session.Write("A", 0x07);
  EXPECT_EQ(session.Render(), "\x1b[1;1H" + kXtermReset + "\x1b[37mA");
}

TEST(RendererBytesTest, RunInOneAttributeHasOneAttributeSequence) {
  Session session(Xterm256());
  session.Clear(0x07);
  session.Render();
  session.Write("Hello, world", 0x1E);
  EXPECT_EQ(session.Render(), "\x1b[93m\x1b[44mHello, world");
  EXPECT_EQ(session.Render(), "");
}

// Cells the model has again as the terminal shows them are passed by writing
// them once more where that is shorter than addressing the cursor; a glyph
// in another pen or a long run is addressed across. A bare move goes the
// same way (CursorMoveTest).
TEST(RendererBytesTest, TheCursorGoesAcrossCellsWrittenAgainByWritingThem) {
  // Pieces of text drawn in one operation, each from its column (0: where the
  // cursor is), in light cyan unless told.
  struct Piece {
    int column;
    std::string text;
    std::uint8_t attribute = 0x0B;
  };
  struct Step {
    std::vector<Piece> pieces;
    std::string expected;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a blank of its own", {{{{1, "a"}}, "\x1b[96ma"}, {{{0, " "}}, " "}, {{{0, "b"}}, "b"}}},
      {"blanks inside a text", {{{{1, "a  b"}}, "\x1b[96ma  b"}}},
      {"a blank that ends the text", {{{{1, "ab "}}, "\x1b[96mab "}}},
      {"a gap before a glyph", {{{{1, "a"}, {4, "b"}}, "\x1b[96ma  b"}}},
      {"a long run of blanks", {{{{1, "a" + std::string(20, ' ') + "b"}}, "\x1b[96ma\x1b[1;22Hb"}}},
      {"a glyph in another pen on the way",
       {{{{3, "x", 0x0C}}, "  \x1b[91mx"}, {{{1, "a"}, {5, "b"}}, "\r\x1b[96ma\x1b[1;5Hb"}}},
  };
  for (const Case& c : cases) {
    Session session(Xterm256());
    session.Clear(0x07);
    session.Render();
    for (const Step& step : c.steps) {
      for (const Piece& piece : step.pieces) {
        if (piece.column != 0) session.Move(piece.column, 1);
        session.Write(piece.text, piece.attribute);
      }
      EXPECT_EQ(session.Render(), step.expected) << c.what << ", " << step.pieces[0].text;
    }
    EXPECT_EQ(session.Render(), "") << c.what;
  }
}

// After the last column the cursor waits for a wrap on some terminals and has
// wrapped on others: only addressing is sure to reach the next row.
TEST(RendererBytesTest, AfterTheLastColumnTheCursorIsAddressed) {
  Session session(Xterm256());
  session.Clear(0x07);
  session.Move(80, 5);
  session.Render();
  session.Write("x", 0x07);
  EXPECT_EQ(session.Render(), "x\x1b[6;1H");
}

TEST(RendererBytesTest, ScrollIsOneLineFeedOnTheBottomRow) {
  Session session(Xterm256());
  session.Clear(0x07);
  session.Move(1, 25);
  session.Write("abc", 0x07);
  session.Render();
  session.Write("\n", 0x07);
  EXPECT_EQ(session.Render(), "\n");
  session.Write("\r\n", 0x07);
  EXPECT_EQ(session.Render(), "\n\r");
  EXPECT_EQ(session.Render(), "");
}

TEST(RendererBytesTest, ManyScrollsAtOnceRedrawOnlyWhatDiffers) {
  Session session(Xterm256(), 10, 3);
  session.Clear(0x07);
  session.Render();
  session.Move(1, 3);
  session.Write(std::string(40, '\n') + "ok", 0x07);
  // More scrolls than rows: a clear is cheaper than following them.
  EXPECT_EQ(session.Render(), "\x1b[H\x1b[2J\x1b[3;1Hok");
}

TEST(RendererBytesTest, EachBellRingsOnce) {
  Session session(Xterm256());
  session.Clear(0x07);
  session.Render();
  session.Write("\a\a", 0x07);
  EXPECT_EQ(session.Render(), "\a\a");
  EXPECT_EQ(session.Render(), "");
}

// A frame holds what its operations leave, not each of them: text written
// over goes out as it ends, the cursor's way through it not at all, and the
// bell after the cells.
TEST(RendererBytesTest, AFrameSendsWhatItsOperationsLeave) {
  Session session(Xterm256());
  session.Clear(0x07);
  session.Render();
  session.Write("abc\a", 0x0B);
  session.Move(1, 1);
  session.Write("xy", 0x0B);
  session.Move(20, 5);
  session.Move(1, 1);
  EXPECT_EQ(session.Render(), "\x1b[96mxyc\r\a");
  // A clear and what follows it in the same frame: the page as it stands.
  session.Write("gone", 0x0C);
  session.Clear(0x07);
  session.Write("new", 0x0B);
  EXPECT_EQ(session.Render(), "\x1b[37m\x1b[H\x1b[2J\x1b[96mnew");
  EXPECT_EQ(session.Render(), "");
}

TEST(RendererClearTest, WithBceTheClearPaintsTheBackground) {
  Session session(Xterm256(), 3, 2);
  session.Clear(0x17);
  EXPECT_EQ(session.Render(), kXtermReset + "\x1b[37m\x1b[44m\x1b[H\x1b[2J");
  EXPECT_EQ(session.Render(), "");
}

// A clear is sent only where the terminal shows something else than blanks
// of the clear's background; otherwise the cursor just goes home.
TEST(RendererClearTest, APageAlreadyBlankIsNotClearedAgain) {
  struct Case {
    const char* what;
    std::uint8_t second;  // the attribute of the second clear
    std::string drawn;    // written at column 5, row 3 in between
    std::string expected;
  } cases[] = {
      {"nothing drawn", 0x07, "", "\x1b[1;1H"},
      {"another foreground looks the same", 0x0F, "", "\x1b[1;1H"},
      {"a blank drawn again", 0x07, " ", "\x1b[1;1H"},
      {"a glyph drawn", 0x07, "x", "\x1b[H\x1b[2J"},
      {"another background", 0x17, "", "\x1b[44m\x1b[H\x1b[2J"},
  };
  for (const Case& c : cases) {
    Session session(Xterm256());
    session.Clear(0x07);
    session.Move(5, 3);
    session.Write(c.drawn, 0x07);
    session.Render();
    session.Clear(c.second);
    EXPECT_EQ(session.Render(), c.expected) << c.what;
    EXPECT_EQ(session.Render(), "") << c.what;
  }
}

// Without bce the clear gives default blanks; the coloured ones are drawn.
TEST(RendererClearTest, WithoutBceColouredBlanksAreDrawn) {
  Session session(LoadTerminalCapabilities("screen", -1), 3, 2);
  session.Clear(0x17);
  EXPECT_EQ(session.Render(),
            kScreenReset + "\x1b[37m\x1b[H\x1b[J\x1b[44m   \x1b[2;1H   \x1b[1;1H");
  session.Clear(0x07);
  EXPECT_EQ(session.Render(), kScreenReset + "\x1b[37m\x1b[H\x1b[J");
}

// Where writing the bottom-right cell scrolls the terminal, it is left alone.
TEST(RendererClearTest, BottomRightCellIsSkippedWhereItWouldScroll) {
  Session session(LoadTerminalCapabilities("ansi", -1), 3, 2);
  session.Clear(0x17);
  const std::string out = session.Render();
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 5) << out;
  EXPECT_EQ(out.find("\x1b[2;3H"), std::string::npos) << out;
}

// The bytes of `out` that are not one of the terminal's own sequences: those
// must be text, CR, LF, BS or BEL, and never a C1 control in UTF-8.
::testing::AssertionResult OnlyIntendedControls(const std::string& out,
                                                const TerminalCapabilities& caps, bool utf8) {
  std::vector<std::string> sequences{caps.clear_screen, caps.reset_attributes,
                                     caps.bold,         caps.blink,
                                     caps.bell,         caps.scroll_forward};
  sequences.insert(sequences.end(), caps.foreground.begin(), caps.foreground.end());
  sequences.insert(sequences.end(), caps.background.begin(), caps.background.end());
  std::erase(sequences, std::string{});
  std::sort(sequences.begin(), sequences.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (std::size_t i = 0; i < out.size();) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == '\r' || byte == '\n' || byte == '\b' || byte == '\a') {
      ++i;
      continue;
    }
    if (byte < 0x20 || byte == 0x7F) {
      const auto own = std::find_if(sequences.begin(), sequences.end(), [&](const std::string& s) {
        return out.compare(i, s.size(), s) == 0;
      });
      if (own != sequences.end()) {
        i += own->size();
        continue;
      }
      // Cursor addressing: ESC [ row ; column H.
      const std::size_t end = out.find('H', i);
      if (out.compare(i, 2, "\x1b[") == 0 && end != std::string::npos &&
          out.find_first_not_of("0123456789;", i + 2) == end) {
        i = end + 1;
        continue;
      }
      return ::testing::AssertionFailure() << "control byte " << int{byte} << " at " << i;
    }
    if (!utf8 && byte >= 0x80) return ::testing::AssertionFailure() << "8-bit byte at " << i;
    if (byte == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0) {
      return ::testing::AssertionFailure() << "C1 control at " << i;
    }
    ++i;
  }
  return ::testing::AssertionSuccess();
}

struct ControlCase {
  const char* term;
  bool utf8;
  friend void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.term << (c.utf8 ? " UTF-8" : " ASCII");
  }
};

class ControlBytesTest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlBytesTest, NoCharacterReachesTheTerminalAsAControl) {
  const TerminalCapabilities caps = LoadTerminalCapabilities(GetParam().term, -1);
  Session session(caps, 32, 10, GetParam().utf8);
  session.Clear(0x07);
  std::string out = session.Render();
  // Every code in a cell, the ones the model treats as controls included.
  for (int code = 0; code < 256; ++code) {
    CellAt(*session.model, code % 32 + 1, code / 32 + 1) =
        Cell{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code * 7), true};
  }
  out += session.Render();
  EXPECT_TRUE(OnlyIntendedControls(out, caps, GetParam().utf8));
}

INSTANTIATE_TEST_SUITE_P(Terminals, ControlBytesTest,
                         ::testing::Values(ControlCase{"xterm-256color", true},
                                           ControlCase{"xterm-256color", false},
                                           ControlCase{"screen", true}, ControlCase{"vt100", true},
                                           ControlCase{"unknown-term", true}));

// The run's last frame ends with the terminal's sgr0, after whatever else it
// sends; no other frame resets the attributes it leaves.
TEST(RendererResetTest, TheLastFrameEndsWithTheTerminalsSgr0) {
  const struct {
    TerminalCapabilities caps;
    std::string reset;
  } cases[] = {{Xterm256(), kXtermReset}, {Ecma48Capabilities(), "\x1b[0m"}};
  for (const auto& c : cases) {
    Session session(c.caps, 10, 4);
    session.Clear(0x07);
    session.Write("a", 0x0C);
    const std::string before_keys = session.Render();
    EXPECT_NE(before_keys.substr(before_keys.size() - c.reset.size()), c.reset);
    session.Write("\a", 0x0C);
    const std::string last = session.Render(FramePoint::kAtEnd);
    ASSERT_GE(last.size(), c.reset.size() + 1);
    EXPECT_EQ(last.substr(last.size() - c.reset.size() - 1), "\a" + c.reset) << c.reset;
  }
}

// Cut short by a signal after a frame: CAN, sgr0, then the cursor to column
// 1 of the row below the last row with text, wherever the cursor stands, as
// at the end (of the bottom row when the text reaches it), as row 1 and a
// line feed a row; no move with nothing on the screen.
TEST(RendererCutShortTest, CancelsResetsAndGoesBelowTheText) {
  const std::string start = "\x18\x1b[0m";
  const std::string home = "\x1b[1;1H";
  const struct {
    const char* what;
    std::string drawn;  // from row 1 on, after a clear
    std::string bytes;
  } cases[] = {
      {"nothing drawn", "", start},
      {"blanks only", "   \r\n  ", start},
      {"text on rows 1 and 3", "a\r\n\r\nb  ", start + home + "\n\n\n"},
      {"the cursor left on the text", "ab\b", start + home + "\n"},
      {"text on the bottom row", "\r\n\r\n\r\nz", start + home + "\n\n\n"},
  };
  for (const auto& c : cases) {
    Session session(Ecma48Capabilities(), 10, 4);
    session.Clear(0x07);
    session.Write(c.drawn, 0x07);
    session.Render();
    EXPECT_EQ(session.renderer->SignalEnding(*session.model), c.bytes) << c.what;
  }
}

}  // namespace
}  // namespace mirvak
