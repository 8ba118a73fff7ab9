// `--help` and `--version` as the first argument: the answer on standard
// output and status 0, in an empty folder and in a BBS's main folder alike,
// with no file of the BBS opened and the terminal as it was. Any other
// argument is a BBS menu's own and changes nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "e2e/file_watch.h"
#include "e2e/program_run.h"
#include "e2e/pty_harness.h"

namespace mirvak::e2e {
namespace {

struct Question {
  const char* argument;
  const char* answer;  // a regular expression over the whole output
};

TEST(CommandLine, AnswersHelpAndVersionTouchingNothing) {
  const Question questions[] = {
      {"--help", "^Usage: mirvak \\[--help \\| --version\\]\n(.|\n)*See mirvak\\(1\\)\\.\n$"},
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
      options.arguments = {question.argument, "--ignored"};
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

// A menu's own arguments: the broadcast runs as without them.
TEST(CommandLine, IgnoresEveryOtherArgument) {
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.arguments = {"-help", "--version=2", "3"};
  Session session;
  ASSERT_TRUE(StartAtField(session, options));
  session.Type("\r");
  ExpectCleanEnd(session.Finish());
}

}  // namespace
}  // namespace mirvak::e2e
