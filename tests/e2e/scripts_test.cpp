// Broadcasts from a script: keys from a pipe read as one line, the exit
// status a script can test, and the plain transcript of a run whose output
// is a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

using Names = std::vector<std::string>;

const Names kActiveNodes = {"MESSAGE.1", "MESSAGE.3", "MESSAGE.4"};

// Every active node's file holds exactly the one record of `message`.
void ExpectSentToEveryActiveNode(const TempDirectory& directory, const std::string& message) {
  EXPECT_EQ(MessageFiles(directory), kActiveNodes);
  const std::string record = BroadcastRecord("[SO]", "Sysop", message);
  for (const std::string& name : kActiveNodes) {
    EXPECT_EQ(Printable(directory.ReadFile("data/" + name)), Printable(record)) << name;
  }
}

// --- A BBS file that cannot be opened ---

enum class Road { kNotFoundScreen, kBlankScreen, kUnableToModify };

struct FailedOpenCase {
  const char* name;
  // Puts a folder where a file should be, or takes the file away.
  std::function<bool(const TempDirectory&)> break_tree;
  Road road;
  int exit_status;  // the open's failure number
  // The line on standard error after "mirvak: ", @ standing for the folder.
  const char* explained;
};

void PrintTo(const FailedOpenCase& c, std::ostream* out) {
  *out << c.name;
}

const FailedOpenCase kFailedOpens[] = {
    {"RenegadeDatMissing",
     [](const TempDirectory& d) { return std::remove(d.PathOf("RENEGADE.DAT").c_str()) == 0; },
     Road::kNotFoundScreen, 2, "RENEGADE.DAT (@/RENEGADE.DAT): No such file or directory"},
    {"RenegadeDatAFolder",
     [](const TempDirectory& d) {
       return std::remove(d.PathOf("RENEGADE.DAT").c_str()) == 0 && d.MakeDirectory("RENEGADE.DAT");
     },
     Road::kNotFoundScreen, 5, "RENEGADE.DAT (@/RENEGADE.DAT): Is a directory"},
    {"MultnodeDatMissing",
     [](const TempDirectory& d) { return std::remove(d.PathOf("data/MULTNODE.DAT").c_str()) == 0; },
     Road::kBlankScreen, 2, "data/MULTNODE.DAT (@/data/MULTNODE.DAT): No such file or directory"},
    // The trailing backslash left out: the line shows the name that was made of it.
    {"DataPathWithoutItsBackslash",
     [](const TempDirectory& d) { return d.WriteFile("RENEGADE.DAT", ConfigRecord("C:\\DATA")); },
     Road::kBlankScreen, 2, "C:\\DATAMULTNODE.DAT (@/DATAMULTNODE.DAT): No such file or directory"},
    // A drive neither mapped nor found anywhere above the main folder.
    {"DriveWithoutAHostFolder",
     [](const TempDirectory& d) {
       return d.WriteFile("RENEGADE.DAT", ConfigRecord("D:\\NOWHERE\\DATA\\"));
     },
     Road::kBlankScreen, 2,
     "D:\\NOWHERE\\DATA\\MULTNODE.DAT: drive D: has no host folder; map it in mirvak.cfg "
     "(\"D: /host/folder\")"},
    // DataPath "data/" with a file named data: the path is not found.
    {"DataFolderAFile",
     [](const TempDirectory& d) {
       return std::remove(d.PathOf("data/MULTNODE.DAT").c_str()) == 0 &&
              std::remove(d.PathOf("data").c_str()) == 0 && d.WriteFile("data", "");
     },
     Road::kBlankScreen, 3, "data/MULTNODE.DAT (@/data/MULTNODE.DAT): Not a directory"},
    {"MessageFileAFolder", [](const TempDirectory& d) { return d.MakeDirectory("data/MESSAGE.3"); },
     Road::kUnableToModify, 5,
     "not reached: node 3 (data/MESSAGE.3 (@/data/MESSAGE.3): Is a directory)"}};

enum class ErrorsTo { kPipe, kTerminal };

class FailedOpen
    : public ::testing::TestWithParam<std::tuple<FailedOpenCase, bool /* keys piped */, ErrorsTo>> {
 protected:
  const FailedOpenCase& open_case() const { return std::get<0>(GetParam()); }
  bool piped() const { return std::get<1>(GetParam()); }
  ErrorsTo errors_to() const { return std::get<2>(GetParam()); }

  TempDirectory directory_;
  Session session_;
};

// The screen as it always was and the failure number as the status,
// wherever the keys come from; a script's standard error gets the line that
// names what was tried, a terminal's nothing more than the screen.
TEST_P(FailedOpen, KeepsItsScreenAndEndsWithTheOpensFailureNumber) {
  ASSERT_TRUE(MakeBbsTree(directory_));
  ASSERT_TRUE(open_case().break_tree(directory_));
  RunOptions options = OptionsIn(directory_);
  options.error_to_terminal = errors_to() == ErrorsTo::kTerminal;
  const bool keys_needed = open_case().road == Road::kUnableToModify;
  Result result;
  if (piped()) {
    options.piped_input = "hi\n";
    result = RunToEnd(options, session_);
  } else if (keys_needed) {
    ASSERT_TRUE(StartAtField(session_, options));
    ASSERT_TRUE(session_.Type("hi\r"));
    result = session_.Finish();
  } else {
    result = RunToEnd(options, session_);
  }

  const TerminalScreen& screen = session_.screen();
  switch (open_case().road) {
    case Road::kNotFoundScreen:
      EXPECT_TRUE(RowShows(screen, 1, BannerRow()));
      EXPECT_TRUE(RowShows(screen, 2, RuleRow()));
      EXPECT_TRUE(
          RowShows(screen, 3, {{"RENEGADE.DAT ", 4}, {"not found. Read the dam docs.", 15}}));
      EXPECT_TRUE(RowsBlankFrom(screen, 4));
      break;
    case Road::kBlankScreen:
      EXPECT_TRUE(screen.AllBlank()) << session_.Dump();
      break;
    case Road::kUnableToModify:
      EXPECT_TRUE(RowShows(screen, 8, FieldRow("hi")));
      EXPECT_TRUE(RowShows(screen, 9, ConfirmationRow()));
      EXPECT_TRUE(RowShows(screen, 10, {{"Unable to Modify MESSAGE.3!!", 1}}));
      EXPECT_TRUE(RowsBlankFrom(screen, 11));
      break;
  }
  const std::string explained =
      std::regex_replace(open_case().explained, std::regex("@"), directory_.path());
  ExpectCleanEnd(result, open_case().exit_status,
                 errors_to() == ErrorsTo::kPipe ? explained : std::string());
  // Node 1 comes before the failed file and node 4 after it: both get the record.
  const Names sent = open_case().road == Road::kUnableToModify
                         ? Names{"MESSAGE.1", "MESSAGE.3", "MESSAGE.4"}
                         : Names{};
  EXPECT_EQ(MessageFiles(directory_), sent);
  if (open_case().road == Road::kUnableToModify) {
    const std::string record = BroadcastRecord("[SO]", "Sysop", "hi");
    EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE.1")), Printable(record));
    EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE.4")), Printable(record));
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, FailedOpen,
                         ::testing::Combine(::testing::ValuesIn(kFailedOpens), ::testing::Bool(),
                                            ::testing::Values(ErrorsTo::kPipe,
                                                              ErrorsTo::kTerminal)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "KeysPiped" : "KeysTyped") +
                                  (std::get<2>(info.param) == ErrorsTo::kPipe ? "ErrorsPiped"
                                                                              : "ErrorsShown");
                         });

// --- Keys from a pipe ---

struct PipedCase {
  const char* name;
  std::string keys;
  std::optional<std::string> sent;  // the message every active node gets; none: nothing sent
};

void PrintTo(const PipedCase& c, std::ostream* out) {
  *out << c.name;
}

const PipedCase kPipedCases[] = {
    {"LineFeedEndsTheLine", "text\n", "text"},
    {"EndOfInputEndsABegunLine", "text", "text"},
    {"LineFeedAloneSendsNothing", "\n", std::nullopt},
    {"OnlyTheFirstLineIsTheMessage", "first\nsecond\n", "first"},
    {"CarriageReturnLineFeedEndsOnce", "text\r\n", "text"},
    {"AtMost65CharactersOfALongerLine", std::string(70, 'x') + "\n", std::string(65, 'x')},
    {"NothingAtAllSendsNothing", "", std::nullopt},
    {"ALineOfBlanksIsAMessage", "   \n", "   "},
    {"FieldRulesHold",
     "a\x7f"
     "b\x01\x1b[Ac\bd\n",
     "bd"},
};

class PipedKeys : public ::testing::TestWithParam<PipedCase> {
 protected:
  TempDirectory directory_;
  Session session_;
};

TEST_P(PipedKeys, SendTheFirstLineToEveryActiveNode) {
  ASSERT_TRUE(MakeBbsTree(directory_));
  RunOptions options = OptionsIn(directory_);
  options.piped_input = GetParam().keys;
  const Result result = RunToEnd(options, session_);

  const std::optional<std::string>& sent = GetParam().sent;
  // A script's input that holds no message is no success: status 1, and
  // the line that says so.
  if (sent) {
    ExpectCleanEnd(result);
  } else {
    ExpectCleanEnd(result, 1, "nothing sent: the input held no message");
  }
  if (sent) {
    EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow(*sent)));
    EXPECT_TRUE(RowShows(session_.screen(), 9, ConfirmationRow()));
    ExpectSentToEveryActiveNode(directory_, *sent);
  } else {
    EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow("")));
    EXPECT_TRUE(RowsBlankFrom(session_.screen(), 9));
    EXPECT_EQ(MessageFiles(directory_), Names{});
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, PipedKeys, ::testing::ValuesIn(kPipedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same line feeds typed at a terminal are control keys, ignored: the
// field still waits, and only Enter sends.
TEST(TypedKeys, LineFeedIsAnIgnoredKeyOnATerminal) {
  struct Case {
    const char* keys;
    const char* shown;
  };
  for (const Case& c : {Case{"text\n", "text"}, Case{"first\nsecond\n", "firstsecond"}}) {
    SCOPED_TRACE(Printable(c.keys));
    TempDirectory directory;
    Session session;
    ASSERT_TRUE(MakeBbsTree(directory));
    ASSERT_TRUE(StartAtField(session, OptionsIn(directory)));
    ASSERT_TRUE(session.Type(c.keys));
    ASSERT_TRUE(session.WaitUntilIdle()) << session.Dump();
    EXPECT_TRUE(RowShows(session.screen(), 8, FieldRow(c.shown)));
    EXPECT_EQ(MessageFiles(directory), Names{});
    ASSERT_TRUE(session.Type("\r"));
    ExpectCleanEnd(session.Finish());
    ExpectSentToEveryActiveNode(directory, c.shown);
  }
}

// --- Keys that hold no message ---

enum class KeysFrom { kPipe, kDevNull, kTerminal };

struct NoMessageCase {
  const char* name;
  KeysFrom from;
  std::string keys;  // piped, or typed at the terminal
  int exit_status;
  const char* explained;  // the line on standard error after "mirvak: "
};

void PrintTo(const NoMessageCase& c, std::ostream* out) {
  *out << c.name;
}

const NoMessageCase kNoMessages[] = {
    {"AnEmptyLineFromAPipe", KeysFrom::kPipe, "\n", 1, "nothing sent: the input held no message"},
    {"APipeClosedWithNothingInIt", KeysFrom::kPipe, "", 1,
     "nothing sent: the input held no message"},
    {"DevNull", KeysFrom::kDevNull, "", 1, "nothing sent: the input held no message"},
    {"EnterAtTheTerminal", KeysFrom::kTerminal, "\r", 0, ""},
    {"TabAtTheTerminal", KeysFrom::kTerminal, "\t", 0, ""},
};

class NoMessage : public ::testing::TestWithParam<NoMessageCase> {
 protected:
  TempDirectory directory_;
  Session session_;
};

// Keys from a script that hold no message end with status 1 and the line
// that says nothing was sent, so that a script cannot take them for a
// broadcast; at the terminal an empty field is the sysop's way out, status
// 0 and nothing on standard error (a pipe here). Either way the screen ends
// under the empty field and no message file is touched.
TEST_P(NoMessage, SendsNothingAndEndsWithItsStatus) {
  const NoMessageCase& c = GetParam();
  ASSERT_TRUE(MakeBbsTree(directory_));
  const std::string earlier = BroadcastRecord("", "BBS", "earlier");
  ASSERT_TRUE(directory_.WriteFile("data/MESSAGE.3", earlier));
  RunOptions options = OptionsIn(directory_);
  Result result;
  switch (c.from) {
    case KeysFrom::kPipe:
      options.piped_input = c.keys;
      result = RunToEnd(options, session_);
      break;
    case KeysFrom::kDevNull:
      options.program = "/bin/sh";
      options.arguments = {"-c", "exec \"$0\" </dev/null", MIRVAK_BINARY};
      result = RunToEnd(options, session_);
      break;
    case KeysFrom::kTerminal:
      ASSERT_TRUE(StartAtField(session_, options));
      ASSERT_TRUE(session_.Type(c.keys));
      result = session_.Finish();
      break;
  }

  ExpectCleanEnd(result, c.exit_status, c.explained);
  EXPECT_TRUE(RowShows(session_.screen(), 8, FieldRow("")));
  EXPECT_TRUE(RowsBlankFrom(session_.screen(), 9));
  EXPECT_EQ(MessageFiles(directory_), Names{"MESSAGE.3"});
  EXPECT_EQ(Printable(directory_.ReadFile("data/MESSAGE.3")), Printable(earlier));
}

INSTANTIATE_TEST_SUITE_P(Scripts, NoMessage, ::testing::ValuesIn(kNoMessages),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The transcript ---

struct TranscriptCase {
  const char* name;
  const char* lang;
  std::optional<std::string> piped;  // else typed at the terminal
  std::string typed;
  const char* break_file;  // a folder made in its place, or null
  std::string transcript;
  int exit_status;
};

void PrintTo(const TranscriptCase& c, std::ostream* out) {
  *out << c.name;
}

const std::string kHeadUtf8 = TranscriptHead(GlyphKind::kUtf8);
// Up to the field's opening bracket.
const std::string kFieldUtf8 = TranscriptUpToTheField(GlyphKind::kUtf8);

const TranscriptCase kTranscripts[] = {
    {"Sent", "C.UTF-8", "hello there\n", "", nullptr, kFieldUtf8 + "hello there)\n(Message sent)\n",
     0},
    // The look-alikes, one per glyph.
    {"SentInTheCLocale", "C", "hello there\n", "", nullptr,
     TranscriptUpToTheField(GlyphKind::kAscii) + "hello there)\n(Message sent)\n", 0},
    // Keys from the terminal are echoed as typed, and erased as the
    // terminal's own line editing erases them: BS, blank, BS.
    {"TypedWithBackspaces", "C.UTF-8", std::nullopt, "hx\x7fi thre\b\bere\r", nullptr,
     kFieldUtf8 + "hx\b \bi thre\b \b\b \bere)\n(Message sent)\n", 0},
    {"EmptyMessage", "C.UTF-8", "\n", "", nullptr, kFieldUtf8 + ")\n", 1},
    {"UnableToModify", "C.UTF-8", "hi\n", "", "data/MESSAGE.3",
     kFieldUtf8 + "hi)\n(Message sent)\nUnable to Modify MESSAGE.3!!\n", 5},
    {"NotFoundScreen", "C.UTF-8", "hi\n", "", "RENEGADE.DAT",
     kHeadUtf8 + "RENEGADE.DAT not found. Read the dam docs.\n", 5},
};

class Transcript : public ::testing::TestWithParam<TranscriptCase> {
 protected:
  TempDirectory directory_;
  Session session_;
};

// Output to a file: the screen's rows in order, as plain lines, byte for byte.
TEST_P(Transcript, IsThePlainTextOfTheScreenByteForByte) {
  const TranscriptCase& c = GetParam();
  ASSERT_TRUE(MakeBbsTree(directory_));
  if (c.break_file != nullptr) {
    std::remove(directory_.PathOf(c.break_file).c_str());
    ASSERT_TRUE(directory_.MakeDirectory(c.break_file));
  }
  RunOptions options = OptionsIn(directory_);
  options.environment["LANG"] = c.lang;
  options.output_file = directory_.PathOf("transcript.txt");
  Result result;
  if (c.piped) {
    options.piped_input = *c.piped;
    result = RunToEnd(options, session_);
  } else {
    ASSERT_TRUE(session_.Start(options));
    ASSERT_TRUE(session_.WaitUntilIdle()) << session_.Dump();
    ASSERT_TRUE(session_.Type(c.typed));
    result = session_.Finish();
  }

  EXPECT_EQ(Printable(directory_.ReadFile("transcript.txt")), Printable(c.transcript));
  EXPECT_TRUE(result.exited && result.exit_status == c.exit_status) << DescribeEnd(result);
  std::string explained;
  if (c.break_file != nullptr) {
    // The files this table breaks are the roster or MESSAGE.3, node 3's.
    const std::string why =
        std::string(c.break_file) + " (" + directory_.PathOf(c.break_file) + "): Is a directory";
    explained = ExplanationLine(std::string(c.break_file).starts_with("data/MESSAGE.3")
                                    ? "not reached: node 3 (" + why + ")"
                                    : why);
  } else if (c.exit_status == 1) {
    explained = ExplanationLine("nothing sent: the input held no message");
  }
  EXPECT_EQ(result.standard_error, explained) << Printable(result.standard_error);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_EQ(result.output_bytes, "") << "the terminal got " << Printable(result.output_bytes);
}

INSTANTIATE_TEST_SUITE_P(Scripts, Transcript, ::testing::ValuesIn(kTranscripts),
                         [](const auto& info) { return std::string(info.param.name); });

// A transcript is written as the program goes: while it waits for keys, the
// rows above the field and the prompt before it are there to read, and the
// keys typed from the terminal follow as they are typed; the rest of the
// field's row once the message is ended.
TEST(TranscriptWhileWaiting, ShowsThePromptBeforeTheKeys) {
  TempDirectory directory;
  Session session;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.output_file = directory.PathOf("transcript.txt");
  ASSERT_TRUE(session.Start(options));
  ASSERT_TRUE(session.WaitUntilIdle()) << session.Dump();
  EXPECT_EQ(Printable(directory.ReadFile("transcript.txt")), Printable(kFieldUtf8 + ""));
  ASSERT_TRUE(session.Type("ab"));
  ASSERT_TRUE(session.WaitUntilIdle()) << session.Dump();
  EXPECT_EQ(Printable(directory.ReadFile("transcript.txt")), Printable(kFieldUtf8 + "ab"));
  ASSERT_TRUE(session.Type("\r"));
  ExpectCleanEnd(session.Finish());
  EXPECT_EQ(Printable(directory.ReadFile("transcript.txt")),
            Printable(kFieldUtf8 + "ab)\n(Message sent)\n"));
}

}  // namespace
}  // namespace mirvak::e2e
