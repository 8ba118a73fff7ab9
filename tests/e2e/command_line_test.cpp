// `--help` and `--version` as the first argument: the answer on standard
// output and status 0, in an empty folder and in a BBS's main folder alike,
// with no file of the BBS opened and the terminal as it was. The words a
// BBS menu may add are the command line's too (arguments_test.cpp has the
// rest of it).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/file_watch.h"
#include "support/program_run.h"
#include "support/pty_harness.h"

namespace mirvak::e2e {
namespace {

struct Question {
  const char* argument;
  const char* answer;  // a regular expression over the whole output
};

TEST(CommandLine, AnswersHelpAndVersionTouchingNothing) {
  const Question questions[] = {
      {"--help",
       "^Usage: mirvak \\[OPTION\\]\\.\\.\\. \\[MESSAGE\\.\\.\\.\\]\n(.|\n)*See "
       "mirvak\\(1\\)\\.\n$"},
      {"--version", "^mirvak [0-9]+\\.[0-9]+\\.[0-9]+\n$"},
  };
  for (const bool in_a_bbs : {false, true}) {
    for (const Question& question : questions) {
      SCOPED_TRACE(std::string(question.argument) +
                   (in_a_bbs ? " in a BBS" : " in an empty folder"));
      TempDirectory directory;
      if (in_a_bbs) {
        ASSERT_TRUE(MakeBbsTree(directory));
      }
      FileWatch main_folder(directory.path());
      RunOptions options = OptionsIn(directory);
      // What follows the question changes nothing.
      options.arguments = {question.argument, "--", "--ignored"};
      options.output_file = directory.PathOf("answer.txt");
      Session session;
      const Result result = RunToEnd(options, session);

      EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
      EXPECT_EQ(result.standard_error, "");
      EXPECT_TRUE(result.modes_restored) << result.modes_difference;
      EXPECT_TRUE(std::regex_match(directory.ReadFile("answer.txt"), std::regex(question.answer)))
          << directory.ReadFile("answer.txt");
      for (const char* name : {"mirvak.cfg", "RENEGADE.DAT", "data"}) {
        EXPECT_FALSE(main_folder.Touched(name)) << name;
      }
      // The terminal was neither cleared nor drawn on.
      EXPECT_EQ(session.screen().RowText(1), PrefillText(80, 25).substr(0, 80));
    }
  }
}

// A menu's own words are no longer ignored: an option-like one is a usage
// error before anything is opened, any other one is the message.
TEST(CommandLine, TakesAMenusWordsAsItsOwn) {
  {
    TempDirectory directory;
    ASSERT_TRUE(MakeBbsTree(directory));
    RunOptions options = OptionsIn(directory);
    options.arguments = {"-help", "--version=2", "3"};
    Session session;
    const Result result = RunToEnd(options, session);
    EXPECT_TRUE(result.exited && result.exit_status == 64) << DescribeEnd(result);
    EXPECT_TRUE(result.standard_error.starts_with("mirvak: unknown option '-e'\nUsage: "))
        << Printable(result.standard_error);
    EXPECT_TRUE(MessageFiles(directory).empty());
  }
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.arguments = {"3"};
  Session session;
  ExpectCleanEnd(RunToEnd(options, session));
  ExpectSentToNodes134(directory, "3");
}

}  // namespace
}  // namespace mirvak::e2e
