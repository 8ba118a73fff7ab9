#include "console/transcript.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/screen_model.h"

namespace mirvak {
namespace {

// A screen of 10 x 3 and its transcript, written to as the console does.
class TranscriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen(screen_, 10, 3);
    InitTranscript(transcript_, false, "\n");
  }

  // Writes `text`; each row the cursor has left is written after each
  // character when `following` (as after the first wait for keys).
  void Write(std::string_view text, bool following = false, bool placeholder = false) {
    for (const char c : text) {
      TranscribeCharacter(transcript_, screen_, static_cast<std::uint8_t>(c), 0x07, placeholder,
                          out_);
      if (following) TranscribeRowsAbove(transcript_, screen_, out_);
    }
  }
  void Fill(std::string_view text) { Write(text, false, true); }
  std::string Rest() {
    TranscribeRest(transcript_, screen_, out_);
    return out_;
  }

  ScreenModel screen_;
  Transcript transcript_;
  std::string out_;
};

TEST_F(TranscriptTest, RowsScrolledOffTheTopAreWrittenOnceInOrder) {
  Write("one\r\ntwo\r\nthree\r\nfour\r\nfive");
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
  ClearModel(screen_, 0x07);
  TranscribeClear(transcript_, screen_, out_);
  Write("kept");
  EXPECT_EQ(Rest(), "kept\n");
}

// At a wait for keys: the rows above and the prompt; what is typed after it
// comes when the row is left, as it stands then.
TEST_F(TranscriptTest, AWaitForKeysWritesThePromptOnceAndTheRestFollows) {
  Write("top\r\n> (");
  Fill("...");
  Write(")\b\b\b\b");
  TranscribeForKeys(transcript_, screen_, out_);
  EXPECT_EQ(out_, "top\n> (");
  Write("ab\bc", true);
  TranscribeForKeys(transcript_, screen_, out_);
  EXPECT_EQ(out_, "top\n> (");
  Write("\r\nnext\r\n", true);
  EXPECT_EQ(out_, "top\n> (ac)\nnext\n");
  EXPECT_EQ(Rest(), "top\n> (ac)\nnext\n");
}

TEST_F(TranscriptTest, TheEndWritesRowsWithTextBelowTheCursorAndEndsABegunRow) {
  Write("\r\n\r\nlow");
  MoveModelCursor(screen_, 1, 1);
  TranscribeForKeys(transcript_, screen_, out_);
  EXPECT_EQ(Rest(), "\n\nlow\n");
}

TEST_F(TranscriptTest, GlyphsAreUtf8OrAsciiLookAlikesAsTold) {
  Write("\xC0\xC4\xE1");
  InitTranscript(transcript_, true, "\r\n");
  std::string utf8;
  TranscribeRest(transcript_, screen_, utf8);
  EXPECT_EQ(utf8, "└─ß\r\n");
  InitTranscript(transcript_, false, "\n");
  std::string ascii;
  TranscribeRest(transcript_, screen_, ascii);
  EXPECT_EQ(ascii, "+-s\n");
}

}  // namespace
}  // namespace mirvak
