/*
 * Checks how an in-memory character screen reacts to clears, cursor moves and writes, with columns
 * and rows counted from 1. The fixture starts its tests on a cleared 80 x 25 screen; text goes in
 * one byte at a time, and cells and cursor are then read back. WriteScrolls is asked before the
 * matching WriteModelCharacter, because its answer depends on where the cursor stands at that
 * moment.
 */
#include "console/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvak {
namespace {

class ScreenModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen(screen, 80, 25);
    // A reset alone leaves cells undrawn; the clear makes them drawn blanks.
    ClearModel(screen, 0x07);
  }
  void Write(const std::string& text, std::uint8_t attribute = 0x07) {
    for (char c : text) WriteModelCharacter(screen, static_cast<std::uint8_t>(c), attribute);
  }
  std::string Row(int row) const {
    std::string text;
    for (int column = 1; column <= screen.width; ++column) {
      text.push_back(static_cast<char>(CellAt(screen, column, row).character));
    }
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
    // "".
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  void ExpectCursor(int column, int row) const {
    EXPECT_EQ(screen.cursor_column, column);
    EXPECT_EQ(screen.cursor_row, row);
  }
  ScreenModel screen;
};

TEST_F(ScreenModelTest, ClearBlanksEveryCellInTheAttributeAndHomesTheCursor) {
  MoveModelCursor(screen, 10, 10);
  ClearModel(screen, 0x1F);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(CellAt(screen, column, row), (Cell{' ', 0x1F, true}));
    }
  }
  ExpectCursor(1, 1);
}

TEST_F(ScreenModelTest, MoveCursorIgnoresZeroAndPositionsOffTheScreen) {
  MoveModelCursor(screen, 7, 3);
  // Column and row are each tried at 0 and at one past the 80 x 25 edge, then both at 0.
  const int off[][2] = {{0, 8}, {5, 0}, {81, 8}, {5, 26}, {0, 0}};
  for (const auto& position : off) {
    MoveModelCursor(screen, position[0], position[1]);
    ExpectCursor(7, 3);
  }
  MoveModelCursor(screen, 80, 25);
  ExpectCursor(80, 25);
}

TEST_F(ScreenModelTest, BellChangesNoCellAndLeavesTheCursor) {
  MoveModelCursor(screen, 4, 4);
  EXPECT_FALSE(WriteScrolls(screen, 7));
  WriteModelCharacter(screen, 7, 0x07);
  ExpectCursor(4, 4);
  EXPECT_EQ(Row(4), "");
}

TEST_F(ScreenModelTest, BackspaceMovesLeftWithinTheRowAndErasesNothing) {
  Write("abc\b\b");
  ExpectCursor(2, 1);
  EXPECT_EQ(Row(1), "abc");
  // From column 2 the first backspace reaches column 1 and the other two do nothing.
  Write("\b\b\b");
  ExpectCursor(1, 1);
  MoveModelCursor(screen, 1, 5);
  Write("\b");
  ExpectCursor(1, 5);  // never up to the row above
}

TEST_F(ScreenModelTest, LineFeedKeepsTheColumnAndCarriageReturnGoesToColumn1) {
  MoveModelCursor(screen, 30, 5);
  Write("\n");
  ExpectCursor(30, 6);
  Write("\r");
  ExpectCursor(1, 6);
}

TEST_F(ScreenModelTest, ControlCodesOtherThanTheFourAreGlyphs) {
  // The explicit length 5 keeps the NUL, which would otherwise end the string early.
  Write(std::string("\t\x1b\x01\x00\x7f", 5));
  EXPECT_EQ(Row(1), std::string("\t\x1b\x01\x00\x7f", 5));
  ExpectCursor(6, 1);
}

TEST_F(ScreenModelTest, WritingColumnWWrapsToTheNextRow) {
  MoveModelCursor(screen, 79, 3);
  Write("xyz");
  EXPECT_EQ(CellAt(screen, 80, 3).character, 'y');
  EXPECT_EQ(CellAt(screen, 1, 4).character, 'z');
  ExpectCursor(2, 4);
}

TEST_F(ScreenModelTest, TheLastCellScrollsAtOnce) {
  Write("top");
  MoveModelCursor(screen, 80, 24);
  EXPECT_FALSE(WriteScrolls(screen, '?'));
  WriteModelCharacter(screen, '?', 0x1E);
  MoveModelCursor(screen, 80, 25);
  EXPECT_TRUE(WriteScrolls(screen, '!'));
  WriteModelCharacter(screen, '!', 0x1E);
  ExpectCursor(1, 25);
  // The '!' was written on row 25; the scroll carried it up to row 24.
  EXPECT_EQ(CellAt(screen, 80, 24), (Cell{'!', 0x1E, true}));
  EXPECT_EQ(Row(1), "");  // "top" was on row 1 and is gone
  // The new row is blank in the attribute of the write that scrolled.
  EXPECT_EQ(CellAt(screen, 1, 25), (Cell{' ', 0x1E, true}));
}

TEST_F(ScreenModelTest, LineEndOnTheLastRowScrolls) {
  MoveModelCursor(screen, 1, 1);
  Write("first");
  MoveModelCursor(screen, 10, 25);
  // "last" fills columns 10 to 13. The carriage return matters: a line feed keeps the column, so
  // without it the cursor would not end in column 1.
  Write("last\r");
  EXPECT_TRUE(WriteScrolls(screen, 10));
  WriteModelCharacter(screen, 10, 0x07);
  ExpectCursor(1, 25);
  EXPECT_EQ(Row(24), "         last");
  EXPECT_EQ(Row(1), "");
}

TEST(ScreenModel, SizesAreClampedAndCellsStartUndrawn) {
  ScreenModel screen;
  ResetScreen(screen, 1000, 0);
  EXPECT_EQ(screen.width, 256);
  EXPECT_EQ(screen.height, 1);
  EXPECT_FALSE(CellAt(screen, 1, 1).drawn);
  ResetScreen(screen, 1, 1);
  // A 1 x 1 screen scrolls on every character.
  EXPECT_TRUE(WriteScrolls(screen, 'a'));
  // The 'a' scrolls off with its only row, leaving a blank.
  WriteModelCharacter(screen, 'a', 0x07);
  EXPECT_EQ(CellAt(screen, 1, 1), (Cell{' ', 0x07, true}));
}

}  // namespace
}  // namespace mirvak
