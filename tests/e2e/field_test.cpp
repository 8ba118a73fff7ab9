// The input field of the broadcast screen, typed into through the terminal:
// echo, Backspace, a full field, keys that must do nothing, and the ways the
// field ends.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

constexpr int kFieldLength = 65;

class Field : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeBbsTree(directory_));
    ASSERT_TRUE(StartAtField(session_, OptionsIn(directory_)));
  }

  // Types `keys` and waits until the program has dealt with them.
  void TypeAndSettle(const std::string& keys) {
    ASSERT_TRUE(session_.Type(keys)) << session_.Dump();
    ASSERT_TRUE(session_.WaitUntilIdle()) << session_.Dump();
  }

  void ExpectField(const std::string& typed) {
    EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow(typed)));
    EXPECT_EQ(session_.screen().Cursor().column, 5 + static_cast<int>(typed.size()))
        << session_.Dump();
    EXPECT_EQ(session_.screen().Cursor().row, 8) << session_.Dump();
  }

  // Ends the field with `key` and checks the confirmation and the delivery
  // of `message` to nodes 1, 3 and 4.
  void ExpectSent(const std::string& key, const std::string& message) {
    ASSERT_TRUE(session_.Type(key));
    const Result result = session_.Finish();
    EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow(message)));
    EXPECT_TRUE(RowShows(session_.screen(), 9, ConfirmationRow()));
    EXPECT_TRUE(RowsBlankFrom(session_.screen(), 10));
    EXPECT_EQ(session_.screen().Cursor().column, 1) << session_.Dump();
    EXPECT_EQ(session_.screen().Cursor().row, 10) << session_.Dump();
    ExpectCleanEnd(result);
    const std::string record = BroadcastRecord("[SO]", "Sysop", message);
    for (const char* node : {"data/MESSAGE.1", "data/MESSAGE.3", "data/MESSAGE.4"}) {
      EXPECT_EQ(directory_.ReadFile(node), record) << node;
    }
  }

  TempDirectory directory_;
  Session session_;
};

TEST_F(Field, EchoesTypedTextInLightCyanAsItStands) {
  TypeAndSettle("Hi |12all");
  ExpectField("Hi |12all");
  ExpectSent("\r", "Hi |12all");
}

struct BackspaceCase {
  const char* name;
  const char* key;
};

void PrintTo(const BackspaceCase& c, std::ostream* out) {
  *out << c.name;
}

class FieldBackspace : public Field, public ::testing::WithParamInterface<BackspaceCase> {};

TEST_P(FieldBackspace, RestoresTheFillAndStopsAtTheStart) {
  const std::string backspace = GetParam().key;
  TypeAndSettle("abc" + backspace + backspace);
  ExpectField("a");
  // More than there is to take back: the field ends up empty, nothing more.
  TypeAndSettle(backspace + backspace + backspace);
  ExpectField("");
  TypeAndSettle("z");
  ExpectField("z");
  ExpectSent("\r", "z");
}

INSTANTIATE_TEST_SUITE_P(Keys, FieldBackspace,
                         ::testing::Values(BackspaceCase{"Delete127", "\x7f"},
                                           BackspaceCase{"CtrlH", "\x08"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Field, TakesNoMoreThan65Characters) {
  std::string text;
  for (int i = 0; i < kFieldLength; ++i) text += static_cast<char>('A' + i % 26);
  TypeAndSettle(text + "XYZ");
  ExpectField(text);  // the cursor waits on the ")" in column 70
  EXPECT_TRUE(CellShows(session_.screen(), 8, 70, ')', 3));

  // Had the extra keys gone anywhere, taking one back would show it.
  TypeAndSettle("\x7f");
  ExpectField(text.substr(0, kFieldLength - 1));
  TypeAndSettle("Q");
  ExpectSent("\r", text.substr(0, kFieldLength - 1) + "Q");
}

struct InertKeyCase {
  const char* name;
  const char* bytes;
};

void PrintTo(const InertKeyCase& c, std::ostream* out) {
  *out << c.name;
}

class FieldInertKey : public Field, public ::testing::WithParamInterface<InertKeyCase> {};

// Keys that are not text: the program writes nothing at all for them, and
// the typing goes on after them as if they had not been pressed.
TEST_P(FieldInertKey, ChangesNothing) {
  TypeAndSettle("ab");
  const std::string before = session_.output_bytes();
  TypeAndSettle(GetParam().bytes);
  EXPECT_EQ(Printable(session_.output_bytes().substr(before.size())), "");
  ExpectField("ab");
  TypeAndSettle("c");
  ExpectField("abc");
  ExpectSent("\r", "abc");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FieldInertKey,
    ::testing::Values(InertKeyCase{"Up", "\x1b[A"}, InertKeyCase{"Down", "\x1b[B"},
                      InertKeyCase{"Right", "\x1b[C"}, InertKeyCase{"Left", "\x1b[D"},
                      InertKeyCase{"UpApplication", "\x1bOA"},
                      InertKeyCase{"LeftApplication", "\x1bOD"}, InertKeyCase{"Home", "\x1b[H"},
                      InertKeyCase{"HomeTilde", "\x1b[1~"},
                      InertKeyCase{"HomeApplication", "\x1bOH"}, InertKeyCase{"End", "\x1b[F"},
                      InertKeyCase{"F1", "\x1bOP"}, InertKeyCase{"F1Linux", "\x1b[[A"},
                      InertKeyCase{"F5", "\x1b[15~"}, InertKeyCase{"Delete", "\x1b[3~"},
                      InertKeyCase{"Insert", "\x1b[2~"}, InertKeyCase{"CtrlLeft", "\x1b[1;5D"},
                      InertKeyCase{"ShiftTab", "\x1b[Z"}, InertKeyCase{"AltX", "\x1bx"},
                      InertKeyCase{"EscapeAlone", "\x1b"}, InertKeyCase{"CtrlA", "\x01"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndKeyCase {
  const char* name;
  const char* key;
};

void PrintTo(const EndKeyCase& c, std::ostream* out) {
  *out << c.name;
}

class FieldEndKey : public Field, public ::testing::WithParamInterface<EndKeyCase> {};

TEST_P(FieldEndKey, SendsTheTypedText) {
  TypeAndSettle("hello");
  ExpectSent(GetParam().key, "hello");
}

// Nothing typed: the run ends at once, nothing drawn after the field and
// nothing delivered; the cursor waits at the start of the row below the box,
// where what the shell prints next stands on its own.
TEST_P(FieldEndKey, EndsAtOnceOnAnEmptyField) {
  const std::string before = session_.output_bytes();
  ASSERT_TRUE(session_.Type(GetParam().key));
  const Result result = session_.Finish();

  const std::string after = result.output_bytes.substr(before.size());
  // Only moves and the reset: no text.
  EXPECT_TRUE(std::regex_match(
      after, std::regex("((\x1b\\[[0-9;]*[A-Za-z])|\x1b\\(B|\r|\n)*(\x1b\\(B)?\x1b\\[0?m")))
      << "after the field: \"" << Printable(after) << "\"";
  EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow("")));
  EXPECT_TRUE(RowsBlankFrom(session_.screen(), 9));
  EXPECT_EQ(session_.screen().Cursor().column, 1) << session_.Dump();
  EXPECT_EQ(session_.screen().Cursor().row, 9) << session_.Dump();
  ExpectCleanEnd(result);
  EXPECT_TRUE(MessageFiles(directory_).empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, FieldEndKey,
                         ::testing::Values(EndKeyCase{"Enter", "\r"}, EndKeyCase{"Tab", "\t"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mirvak::e2e
