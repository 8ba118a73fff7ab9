/*
 * Checks how the words of a command line become a Command, through one table of rows that a single
 * loop feeds to ParseCommandLine. Each row holds the words and the outcome expected of them, and
 * its label is printed with a mismatch. Rows that expect a usage error are compared by kind and
 * error text, the others by kind, dry run, nodes and message.
 */
#include "broadcast/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak {
namespace {

using Kind = Command::Kind;

// Rows fill the fields by position and leave off trailing ones that keep their defaults, so a new
// field belongs at the end, or values in existing rows shift.
struct ParseCase {
  const char* what;
  std::vector<std::string_view> words;
  Kind kind = Kind::kBroadcast;
  bool dry_run = false;
  // In the order first named, without repeats: 3, 1, 3 gives {3, 1}.
  std::vector<std::uint8_t> nodes{};
  // No value means that no message word was given, which differs from an empty message: no words
  // leave it unset, while one empty word sets it to "".
  std::optional<std::string> message{};
  std::string error{};  // of a usage error
};

TEST(ParseCommandLine, TakesOptionsThenTheMessage) {
  // Joining puts one blank between neighbouring words, whatever they hold: "a", "" and "b" give
  // two blanks between a and b. Help does not end the parsing, so an unknown option after it still
  // makes a usage error.
  const ParseCase cases[] = {
      {"nothing: the keys give the message", {}},
      {"one word", {"hello"}, Kind::kBroadcast, false, {}, "hello"},
      {"words joined by one blank",
       {"Backup", "in", "5", "minutes"},
       Kind::kBroadcast,
       false,
       {},
       "Backup in 5 minutes"},
      {"a word's own blanks stay", {"  two  ", "x"}, Kind::kBroadcast, false, {}, "  two   x"},
      {"an empty word is an empty message", {""}, Kind::kBroadcast, false, {}, ""},
      {"empty words keep their blanks", {"a", "", "b"}, Kind::kBroadcast, false, {}, "a  b"},
      {"-n", {"-n", "hi"}, Kind::kBroadcast, true, {}, "hi"},
      {"--dry-run without a message", {"--dry-run"}, Kind::kBroadcast, true},
      {"--node N", {"--node", "7", "hi"}, Kind::kBroadcast, false, {7}, "hi"},
      {"--node=N, again, each once",
       {"--node=3", "--node", "1", "--node=3"},
       Kind::kBroadcast,
       false,
       {3, 1}},
      {"the lowest and highest node",
       {"--node=1", "--node=255"},
       Kind::kBroadcast,
       false,
       {1, 255}},
      {"-- ends the options", {"--", "-n", "--help"}, Kind::kBroadcast, false, {}, "-n --help"},
      {"-- alone: no message", {"-n", "--"}, Kind::kBroadcast, true},
      {"options end at the first word", {"hi", "-n"}, Kind::kBroadcast, false, {}, "hi -n"},
      {"a lone - is a word", {"-", "x"}, Kind::kBroadcast, false, {}, "- x"},
      {"short options together", {"-nn", "x"}, Kind::kBroadcast, true, {}, "x"},
      {"-h", {"-h"}, Kind::kHelp},
      {"--help after other options", {"-n", "--node", "2", "--help"}, Kind::kHelp, true, {2}},
      {"-V", {"-V"}, Kind::kVersion},
      {"--version", {"--version", "words"}, Kind::kVersion, false, {}, "words"},
      {"the first of -h and -V wins", {"-V", "-h"}, Kind::kVersion},
      {"-hV together", {"-hV"}, Kind::kHelp},
      {"an unknown long option",
       {"--shout", "hi"},
       Kind::kUsageError,
       false,
       {},
       {},
       "unknown option '--shout'"},
      {"an unknown short option", {"-x"}, Kind::kUsageError, false, {}, {}, "unknown option '-x'"},
      {"an unknown one among known ones",
       {"-nq"},
       Kind::kUsageError,
       false,
       {},
       {},
       "unknown option '-q'"},
      {"an unknown option after --help",
       {"--help", "--bogus"},
       Kind::kUsageError,
       false,
       {},
       {},
       "unknown option '--bogus'"},
      {"a long option's prefix is not it",
       {"--dry"},
       Kind::kUsageError,
       false,
       {},
       {},
       "unknown option '--dry'"},
      {"--node without a number",
       {"--node"},
       Kind::kUsageError,
       false,
       {},
       {},
       "option '--node' needs a node number"},
      {"node 0",
       {"--node=0"},
       Kind::kUsageError,
       false,
       {},
       {},
       "no node number from 1 to 255: '0'"},
      {"node 256",
       {"--node", "256"},
       Kind::kUsageError,
       false,
       {},
       {},
       "no node number from 1 to 255: '256'"},
      {"a node that is no number",
       {"--node", "two"},
       Kind::kUsageError,
       false,
       {},
       {},
       "no node number from 1 to 255: 'two'"},
      {"a node with a sign",
       {"--node=+3"},
       Kind::kUsageError,
       false,
       {},
       {},
       "no node number from 1 to 255: '+3'"},
      {"an empty node",
       {"--node="},
       Kind::kUsageError,
       false,
       {},
       {},
       "no node number from 1 to 255: ''"},
      {"a value for a flag",
       {"--dry-run=yes"},
       Kind::kUsageError,
       false,
       {},
       {},
       "option '--dry-run' takes no value"},
  };
  for (const ParseCase& c : cases) {
    const Command command = ParseCommandLine(c.words);
    EXPECT_EQ(command.kind, c.kind) << c.what;
    // The row's expected kind picks the branch, not the parsed one, so a wrong kind is reported
    // above and the row's other checks still run.
    if (c.kind == Kind::kUsageError) {
      EXPECT_EQ(command.error, c.error) << c.what;
      // What was parsed before the error is left open: no row pins the nodes or message of a usage
      // error.
      continue;
    }
    // Help and version rows are compared here too: options read before --help must still show in
    // the command, as -n and node 2 do.
    EXPECT_EQ(command.dry_run, c.dry_run) << c.what;
    EXPECT_EQ(command.nodes, c.nodes) << c.what;
    // Compares optionals, so a missing message does not pass for an empty one.
    EXPECT_EQ(command.message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace mirvak
