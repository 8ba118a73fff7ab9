#include "console/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/screen_model.h"
#include "console/screen_output.h"

namespace mirvak {
namespace {

// A screen of 10 x 3 and its transcript, written to as the console does.
class TranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetScreen(screen_, 10, 3); }

  void Write(std::string_view text) { transcript_.Write(screen_, text, 0x07, false); }
  void Fill(std::string_view text) { transcript_.Write(screen_, text, 0x07, true); }
  // Each frame appends what it hands over to out_.
  const std::string& Frame(FramePoint point) {
    out_ += transcript_.Present(screen_, point);
    return out_;
  }
  const std::string& BeforeKeys() { return Frame(FramePoint::kBeforeKeys); }
  // What is written so far and no more: a report's frame adds nothing.
  const std::string& Written() { return Frame(FramePoint::kBeforeReport); }
  const std::string& Rest() { return Frame(FramePoint::kAtEnd); }

  ScreenModel screen_;
  Transcript transcript_{GlyphSet::kAscii, "\n"};
  std::string out_;
};

TEST_F(TranscriptTest, RowsScrolledOffTheTopAreWrittenOnceInOrder) {
  Write("one\r\ntwo\r\nthree\r\nfour\r\nfive");
  EXPECT_EQ(Written(), "one\ntwo\nthree\n");
  EXPECT_EQ(Rest(), "one\ntwo\nthree\nfour\nfive\n");
}

// A character in the last cell scrolls at once; the row keeps it.
TEST_F(TranscriptTest, AFullLastRowScrollsWithItsLastCharacter) {
  Write("a\r\nb\r\n0123456789z");
  EXPECT_EQ(Rest(), "a\nb\n0123456789\nz\n");
}

TEST_F(TranscriptTest, ShowsEachRowsFinalTextWithoutControlsOrTrailingBlanks) {
  // Drawn, then written over and moved about in: only the final text counts.
  Write("\aabc  \b\b\b\bX\r\n");
  // Codes without a control meaning are glyphs, never control bytes.
  Write("\x1b\x01 end   ");
  EXPECT_EQ(Rest(), std::string("aXc\n") + Cp437ToAscii(27) + Cp437ToAscii(1) + " end\n");
}

TEST_F(TranscriptTest, LeavesPlaceholdersOut) {
  Write("(");
  Fill("....");
  Write(")\b\b\b\b\bhi");
  EXPECT_EQ(Rest(), "(hi)\n");
}

TEST_F(TranscriptTest, AClearDropsWhatWasNotWrittenYet) {
  Write("gone\r\nalso");
  transcript_.Clear(screen_, 0x07);
  Write("kept");
  EXPECT_EQ(Rest(), "kept\n");
}

// At a wait for keys: the rows above and the prompt; what is typed after it
// comes when the row is left, as it stands then.
TEST_F(TranscriptTest, AWaitForKeysWritesThePromptOnceAndTheRestFollows) {
  Write("top\r\n> (");
  Fill("...");
  Write(")\b\b\b\b");
  EXPECT_EQ(BeforeKeys(), "top\n> (");
  Write("ab\bc");
  EXPECT_EQ(BeforeKeys(), "top\n> (");
  Write("\r\nnext\r\n");
  EXPECT_EQ(Written(), "top\n> (ac)\nnext\n");
  EXPECT_EQ(Rest(), "top\n> (ac)\nnext\n");
}

// After the first wait the program only moves down: a row the cursor leaves,
// by a move too, is written at once and stays as it was then.
TEST_F(TranscriptTest, ARowLeftAfterAWaitIsWrittenAtOnceAndFinal) {
  Write("a\r\nb");
  EXPECT_EQ(BeforeKeys(), "a\nb");
  transcript_.MoveCursor(screen_, 1, 3);
  EXPECT_EQ(Written(), "a\nb\n");
  transcript_.MoveCursor(screen_, 1, 1);
  Write("x");
  EXPECT_EQ(Rest(), "a\nb\n");
}

TEST_F(TranscriptTest, TheEndWritesRowsWithTextBelowTheCursorAndEndsABegunRow) {
  Write("\r\n\r\nlow");
  transcript_.MoveCursor(screen_, 1, 1);
  EXPECT_EQ(BeforeKeys(), "");
  EXPECT_EQ(Rest(), "\n\nlow\n");
}

TEST_F(TranscriptTest, GlyphsAreUtf8AsciiLookAlikesOrTheCodePagesOwnBytesAsTold) {
  // A control code's glyph (1, the smiling face) and DEL's are no bytes a
  // code page 437 terminal may get: they go as their look-alikes.
  Write("\xC0\xC4\xE1\x01\x7F");
  const struct {
    GlyphSet glyphs;
    std::string expected;
  } cases[] = {
      {GlyphSet::kUtf8, "└─ß☺⌂\n"},
      {GlyphSet::kAscii, "+-s" + std::string(1, Cp437ToAscii(1)) + Cp437ToAscii(127) + "\n"},
      {GlyphSet::kCp437,
       "\xC0\xC4\xE1" + std::string(1, Cp437ToAscii(1)) + Cp437ToAscii(127) + "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Transcript(c.glyphs, "\n").Present(screen_, FramePoint::kAtEnd), c.expected)
        << static_cast<int>(c.glyphs);
  }
}

// Writes `text` as the console does, each '~' as a placeholder '.'.
void WriteMarked(Transcript& transcript, ScreenModel& screen, std::string_view text) {
  for (const char c : text) {
    transcript.Write(screen, c == '~' ? "." : std::string_view(&c, 1), 0x07, c == '~');
  }
}

// An input field as the program draws it on a screen of 10 x 3: the prompt,
// four placeholder cells and the closing bracket, the cursor on the first
// cell; then what it writes for each key, each followed by a wait for keys,
// and the line end after Enter. Keys from a terminal are echoed at each
// wait, erased with BS, blank, BS; keys from a pipe show once the row is
// left.
TEST(TranscriptEcho, ShowsWhatIsTypedAtEachWaitWhenKeysAreEchoed) {
  constexpr char kErase[] = "\b~\b";  // what the field writes for Backspace
  struct Key {
    std::string written;
    std::string shown;  // the transcript so far, after the wait that follows
  };
  const struct {
    const char* what;
    bool echoes;
    std::vector<Key> keys;
    std::string before_end;  // written after the last wait, before the line end
    std::string transcript;  // the whole of it at the end
  } cases[] = {
      {"typed keys", true, {{"a", "> (a"}, {"b", "> (ab"}}, "", "> (ab)\n"},
      {"a key erased", true, {{"ab", "> (ab"}, {kErase, "> (ab\b \b"}}, "", "> (ab\b \b)\n"},
      {"keys erased and typed again",
       true,
       {{"abc", "> (abc"},
        {std::string(kErase) + kErase, "> (abc\b \b\b \b"},
        {"xy", "> (abc\b \b\b \bxy"}},
       "",
       "> (abc\b \b\b \bxy)\n"},
      {"a typed blank", true, {{"a ", "> (a "}}, "", "> (a )\n"},
      {"a wait with nothing typed", true, {{"", "> ("}}, "", "> ()\n"},
      {"taken back after the last wait", true, {{"ab", "> (ab"}}, kErase, "> (ab\b \b)\n"},
      {"keys from a pipe", false, {{"ab", "> ("}, {kErase, "> ("}}, "", "> (a)\n"},
  };
  for (const auto& c : cases) {
    ScreenModel screen;
    ResetScreen(screen, 10, 3);
    Transcript transcript(GlyphSet::kAscii, "\n", c.echoes);
    std::string out;
    WriteMarked(transcript, screen, "> (~~~~)\b\b\b\b\b");
    out += transcript.Present(screen, FramePoint::kBeforeKeys);
    EXPECT_EQ(out, "> (") << c.what;
    for (const Key& key : c.keys) {
      WriteMarked(transcript, screen, key.written);
      out += transcript.Present(screen, FramePoint::kBeforeKeys);
      EXPECT_EQ(out, key.shown) << c.what << ", after \"" << key.written << "\"";
    }
    WriteMarked(transcript, screen, c.before_end + "\r\n");
    out += transcript.Present(screen, FramePoint::kAtEnd);
    EXPECT_EQ(out, c.transcript) << c.what;
  }
}

// Cut short by a signal, a begun row (the prompt, and what is echoed after
// it) gets its line end; rows already ended need none.
TEST_F(TranscriptTest, ACutShortRunEndsABegunRowOnly) {
  const auto written_by_signal = [&] { return transcript_.SignalEnding(screen_); };
  EXPECT_EQ(written_by_signal(), "");
  Write("top\r\n>");
  EXPECT_EQ(BeforeKeys(), "top\n>");
  EXPECT_EQ(written_by_signal(), "\n");
  Write("x\r\n");
  EXPECT_EQ(Written(), "top\n>x\n");
  EXPECT_EQ(written_by_signal(), "");
}

}  // namespace
}  // namespace mirvak
