// The command line of the real binary: the message as words after the
// options, sent without waiting for keys; a dry run's account of what the
// delivery would do, with nothing written; --node's choice of nodes; the
// answers of -h and -V among the options; and the usage errors, before
// anything of the BBS is opened.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_watch.h"
#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

namespace fs = std::filesystem;

using Names = std::vector<std::string>;
using Words = std::vector<std::string>;

constexpr int kUsageErrorStatus = 64;
constexpr int kNothingSentStatus = 1;
// The BBS's user, who owns its data folder when the sysop runs as root.
constexpr uid_t kBbsUser = 65534;
constexpr gid_t kBbsGroup = 65534;
// A group of no one, for a folder whose new files take its group.
constexpr gid_t kStrangerGroup = 4242;

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What a terminal with output processing makes of a line end.
std::string AtATerminal(const std::string& text) {
  return ReplaceAll(text, "\n", "\r\n");
}

// The folder as the program sees it from inside: the current directory is
// told without links.
std::string RealPath(const TempDirectory& directory) {
  return fs::canonical(directory.path()).string();
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// --- What a tree holds, before and after ---

struct Entry {
  char type = '?';  // f file, d folder, o anything else
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  long long modified_ns = 0;  // a write moves it
  long long changed_ns = 0;   // a chmod, chown or write moves it
  std::string bytes;          // files only
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

void PrintTo(const Entry& e, std::ostream* out) {
  *out << e.type << " mode " << std::oct << e.mode << std::dec << " " << e.owner << ":" << e.group
       << " mtime " << e.modified_ns << " ctime " << e.changed_ns << " \"" << Printable(e.bytes)
       << "\"";
}

long long Nanoseconds(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Every entry under `root`, the root folder itself too, without following links.
Snapshot SnapshotOf(const TempDirectory& directory) {
  Snapshot snapshot;
  auto add = [&](const std::string& path, const std::string& name) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
      ADD_FAILURE() << "lstat(" << path << ")";
      return;
    }
    Entry entry;
    entry.type = S_ISREG(status.st_mode) ? 'f' : S_ISDIR(status.st_mode) ? 'd' : 'o';
    entry.mode = status.st_mode & 07777;
    entry.owner = status.st_uid;
    entry.group = status.st_gid;
    entry.modified_ns = Nanoseconds(status.st_mtim);
    entry.changed_ns = Nanoseconds(status.st_ctim);
    if (entry.type == 'f') entry.bytes = directory.ReadFile(name);
    snapshot[name] = entry;
  };
  add(directory.path(), ".");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(directory.path())) {
    add(e.path().string(), fs::relative(e.path(), directory.path()).string());
  }
  return snapshot;
}

// --- The expected screens and transcripts ---

// The plain transcript of the broadcast screen of a tree of 4 nodes, `active`
// of them active, up to the confirmation, with `sent` in the box.
std::string TranscriptUtf8(const std::string& sent, const std::string& active = "3") {
  return TranscriptUpToTheField(GlyphKind::kUtf8, active) + sent + ")\n(Message sent)\n";
}

// The same in the C locale, with ASCII look-alikes.
std::string TranscriptAscii(const std::string& sent) {
  return TranscriptUpToTheField(GlyphKind::kAscii) + sent + ")\n(Message sent)\n";
}

// The broadcast screen on a terminal after `sent` went out: the rows as
// always, `sent` in the field, the confirmation under it.
void ExpectSentScreen(const TerminalScreen& screen, const std::string& sent) {
  const std::vector<Runs> rows = BroadcastScreenRows();
  for (int row = 1; row <= 7; ++row) {
    EXPECT_TRUE(RowShows(screen, row, rows[static_cast<std::size_t>(row - 1)]));
  }
  EXPECT_TRUE(RowShows(screen, 8, FieldRow(sent)));
  EXPECT_TRUE(RowShows(screen, 9, ConfirmationRow()));
}

// The screen was drawn with the terminal's output processing off, as the
// renderer needs: its CR LF arrive as sent, never with a CR added.
void ExpectDrawnRaw(const std::string& output_bytes) {
  EXPECT_EQ(output_bytes.find("\r\r\n"), std::string::npos) << Printable(output_bytes);
}

// Exactly the nodes of `nodes` (MESSAGE.<n>) hold one record of `message`
// each, and no other message file is there.
void ExpectSentTo(const TempDirectory& directory, const Names& nodes, const std::string& message) {
  EXPECT_EQ(MessageFiles(directory), nodes);
  const std::string record = BroadcastRecord("[SO]", "Sysop", message);
  for (const std::string& node : nodes) {
    EXPECT_EQ(Printable(directory.ReadFile("data/" + node)), Printable(record)) << node;
  }
}

const Names kActiveNodes = {"MESSAGE.1", "MESSAGE.3", "MESSAGE.4"};

// --- The message as words ---

struct MessageCase {
  const char* name;
  Words arguments;
  std::string sent;  // what the field takes and every active node gets
};

void PrintTo(const MessageCase& c, std::ostream* out) {
  *out << c.name;
}

const MessageCase kMessages[] = {
    {"OneWord", {"hello"}, "hello"},
    {"WordsJoinedByOneBlank", {"system", "going", "down"}, "system going down"},
    // An empty word still has its blank on either side.
    {"EmptyWordBetween", {"two", "", "blanks"}, "two  blanks"},
    {"BlanksInsideAWordStay", {"a   b"}, "a   b"},
    {"AtMost65Characters", {std::string(70, 'x')}, std::string(65, 'x')},
    {"At65AcrossWords", {std::string(60, 'y'), "abcdefgh"}, std::string(60, 'y') + " abcd"},
    // Only 32 to 126: the UTF-8 bytes of ü and ß are dropped.
    {"NonAsciiBytesDropped", {"Grüße"}, "Gre"},
    {"ControlCharactersDropped",
     {"a\x01"
      "b\x1b[Ac"},
     "abc"},
    // DEL and BS each take back one character; a cursor key is ignored.
    {"BackspacesAsFromAPipe",
     {"a\x7f"
      "b\x01\x1b[Ac\bd"},
     "bd"},
    {"BackspaceAtTheStartDoesNothing", {"\bok"}, "ok"},
    {"TabEndsTheMessage", {"before\tafter"}, "before"},
    {"LineFeedEndsTheMessage", {"first\nsecond"}, "first"},
    {"CarriageReturnEndsTheMessage", {"first\rsecond"}, "first"},
    {"PipeCodesStayAsTyped", {"|04red", "%LF"}, "|04red %LF"},
    {"DoubleDashEndsTheOptions", {"--", "-n"}, "-n"},
    {"DoubleDashBeforeOptionLikeWords", {"--", "--node", "2", "-h"}, "--node 2 -h"},
    {"DoubleDashTwice", {"--", "--"}, "--"},
    {"LoneDashIsAWord", {"-", "x"}, "- x"},
    // The first word that is no option ends the options.
    {"OptionsAfterTheFirstWordAreWords", {"hello", "-n", "--help", "-V"}, "hello -n --help -V"},
};

// Where the screen goes, and what standard input is then.
enum class Output {
  kTerminal,             // the terminal, which is standard input too
  kFileKeysPiped,        // a file, with a line waiting on standard input
  kFileKeysAtATerminal,  // a file, with the terminal as standard input
  kNarrowTerminal,       // a terminal too narrow for the screen: the transcript there
};

class ArgumentsMessage : public ::testing::TestWithParam<std::tuple<MessageCase, Output>> {
 protected:
  const MessageCase& message_case() const { return std::get<0>(GetParam()); }
  Output output() const { return std::get<1>(GetParam()); }

  TempDirectory directory_;
  TempDirectory elsewhere_;  // for the transcript, out of the tree
  Session session_;
};

// Sent at once, on a terminal or into a file, as the same line from a pipe
// is: no key is read, the field's rules hold, one record for each active node.
TEST_P(ArgumentsMessage, IsSentWithoutWaitingForKeys) {
  ASSERT_TRUE(MakeBbsTree(directory_));
  RunOptions options =
      output() == Output::kNarrowTerminal ? OptionsIn(directory_, 40, 25) : OptionsIn(directory_);
  options.arguments = message_case().arguments;
  if (output() == Output::kFileKeysPiped || output() == Output::kFileKeysAtATerminal) {
    options.output_file = elsewhere_.PathOf("transcript.txt");
  }
  // The words win over standard input, which is not read.
  if (output() == Output::kFileKeysPiped) options.piped_input = "from the pipe\n";
  const Result result = RunToEnd(options, session_);

  const std::string& sent = message_case().sent;
  if (output() == Output::kTerminal) {
    ExpectCleanEnd(result);
    ExpectSentScreen(session_.screen(), sent);
    EXPECT_TRUE(RowsBlankFrom(session_.screen(), 10)) << session_.Dump();
    ExpectDrawnRaw(result.output_bytes);
  } else if (output() == Output::kNarrowTerminal) {
    ExpectCleanEnd(result);
    EXPECT_EQ(Printable(result.output_bytes), Printable(AtATerminal(TranscriptUtf8(sent))));
  } else {
    EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
    EXPECT_EQ(result.standard_error, "") << Printable(result.standard_error);
    EXPECT_TRUE(result.modes_restored) << result.modes_difference;
    EXPECT_EQ(Printable(elsewhere_.ReadFile("transcript.txt")), Printable(TranscriptUtf8(sent)));
    EXPECT_EQ(result.output_bytes, "") << "the terminal got " << Printable(result.output_bytes);
  }
  ExpectSentTo(directory_, kActiveNodes, sent);
}

std::string MessageTestName(const ::testing::TestParamInfo<std::tuple<MessageCase, Output>>& info) {
  const char* const kOutputs[] = {"OnATerminal", "IntoAFileKeysPiped", "IntoAFileKeysAtATerminal",
                                  "OnANarrowTerminal"};
  return std::string(std::get<0>(info.param).name) +
         kOutputs[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentsMessage,
    ::testing::Combine(::testing::ValuesIn(kMessages),
                       ::testing::Values(Output::kTerminal, Output::kFileKeysPiped,
                                         Output::kFileKeysAtATerminal, Output::kNarrowTerminal)),
    MessageTestName);

// Words that leave the field empty send nothing, as an empty line from a
// pipe: status 1, and the line that says so on a standard error that is no
// terminal; at a terminal the screen alone.
TEST(ArgumentsEmptyMessage, SendsNothingAndEndsWithStatus1) {
  const Words kEmpty[] = {{""}, {"\x01\x02"}, {"\tlater"}, {"\nlater"}, {"ab\b\b"}, {"--", ""}};
  for (const bool errors_to_terminal : {false, true}) {
    for (const Words& words : kEmpty) {
      SCOPED_TRACE(Printable(words.back()) + (errors_to_terminal ? " errors shown" : ""));
      TempDirectory directory;
      ASSERT_TRUE(MakeBbsTree(directory));
      RunOptions options = OptionsIn(directory);
      options.arguments = words;
      options.error_to_terminal = errors_to_terminal;
      Session session;
      const Result result = RunToEnd(options, session);

      ExpectCleanEnd(result, kNothingSentStatus,
                     errors_to_terminal ? "" : "nothing sent: the input held no message");
      EXPECT_TRUE(RowShows(session.screen(), 8, FieldRow("")));
      EXPECT_TRUE(RowsBlankFrom(session.screen(), 9)) << session.Dump();
      EXPECT_EQ(MessageFiles(directory), Names{});
    }
  }
}

// As cron runs it: no TERM, no LANG, standard input /dev/null, standard
// output a file, and no controlling terminal at all. The transcript and
// status 0; the terminal the harness holds is never touched.
TEST(ArgumentsFromCron, WritesTheTranscriptAndSends) {
  if (!fs::exists("/usr/bin/setsid")) GTEST_SKIP() << "needs util-linux's setsid";
  TempDirectory directory;
  TempDirectory elsewhere;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.environment["TERM"] = std::nullopt;
  options.environment["LANG"] = std::nullopt;
  options.output_file = elsewhere.PathOf("cron.txt");
  // A session of its own leaves the harness's terminal behind.
  options.program = "/usr/bin/setsid";
  options.arguments = {"--wait", "/bin/sh", "-c", "exec \"$0\" \"$@\" </dev/null", MIRVAK_BINARY};
  for (const char* word : {"Rebooting", "in", "5", "minutes"}) options.arguments.push_back(word);
  Session session;
  const Result result = RunToEnd(options, session);

  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error, "") << Printable(result.standard_error);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_EQ(result.output_bytes, "") << Printable(result.output_bytes);
  EXPECT_EQ(Printable(elsewhere.ReadFile("cron.txt")),
            Printable(TranscriptAscii("Rebooting in 5 minutes")));
  ExpectSentTo(directory, kActiveNodes, "Rebooting in 5 minutes");
}

// --- --node ---

struct NodeCase {
  const char* name;
  Words arguments;
  std::string message;    // what the field takes
  Names sent;             // the message files that get the record
  std::string notices;    // standard error's lines, at a terminal too
  std::string explained;  // the line for a standard error that is no terminal
  int exit_status;
};

void PrintTo(const NodeCase& c, std::ostream* out) {
  *out << c.name;
}

const NodeCase kNodeCases[] = {
    {"OneNode", {"--node", "3", "hi"}, "hi", {"MESSAGE.3"}, "", "", 0},
    {"TwoNodesBothForms",
     {"--node=4", "--node", "1", "hi"},
     "hi",
     {"MESSAGE.1", "MESSAGE.4"},
     "",
     "",
     0},
    // A node named twice still gets one record.
    {"NamedTwice",
     {"--node", "3", "--node=3", "--node", "1", "hi"},
     "hi",
     {"MESSAGE.1", "MESSAGE.3"},
     "",
     "",
     0},
    {"EveryActiveNode",
     {"--node", "1", "--node", "3", "--node", "4", "hi"},
     "hi",
     kActiveNodes,
     "",
     "",
     0},
    // A node named twice that is not active is named once.
    {"NotActiveNamedTwice",
     {"--node", "2", "--node=2", "--node", "4", "hi"},
     "hi",
     {"MESSAGE.4"},
     "mirvak: not active, so nothing is sent to it: node 2\n",
     "",
     0},
    {"OneNotActive",
     {"--node", "2", "--node", "4", "hi"},
     "hi",
     {"MESSAGE.4"},
     "mirvak: not active, so nothing is sent to it: node 2\n",
     "",
     0},
    // Node 9 is past the roster's end, node 255 the last node there can be.
    {"NoneActive",
     {"--node", "2", "--node", "9", "--node", "255", "hi"},
     "hi",
     {},
     "mirvak: not active, so nothing is sent to it: node 2, node 9, node 255\n",
     "nothing sent: no node named on the command line is active",
     kNothingSentStatus},
    // After `--`, --node is part of the message.
    {"AfterDoubleDashAWord",
     {"--node", "1", "--", "--node", "3"},
     "--node 3",
     {"MESSAGE.1"},
     "",
     "",
     0},
};

enum class ErrorsTo { kPipe, kTerminal };

class ArgumentsNodes : public ::testing::TestWithParam<std::tuple<NodeCase, ErrorsTo>> {};

// Only the nodes named get the record, whatever else is active; a named node
// that is not active is named, at a terminal too.
TEST_P(ArgumentsNodes, SendOnlyToTheNodesNamed) {
  const NodeCase& c = std::get<0>(GetParam());
  const bool errors_to_terminal = std::get<1>(GetParam()) == ErrorsTo::kTerminal;
  TempDirectory directory;
  ASSERT_TRUE(MakeBbsTree(directory));
  RunOptions options = OptionsIn(directory);
  options.arguments = c.arguments;
  options.error_to_terminal = errors_to_terminal;
  Session session;
  const Result result = RunToEnd(options, session);

  EXPECT_TRUE(result.exited && result.exit_status == c.exit_status) << DescribeEnd(result);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_TRUE(RowShows(session.screen(), 8, FieldRow(c.message)));
  if (errors_to_terminal) {
    EXPECT_EQ(result.standard_error, "");
    // After the screen; the explanation is for scripts only.
    EXPECT_TRUE(EndsWith(result.output_bytes, AtATerminal(c.notices)))
        << Printable(result.output_bytes);
    EXPECT_EQ(result.output_bytes.find("nothing sent"), std::string::npos);
  } else {
    EXPECT_EQ(result.standard_error,
              c.notices + (c.explained.empty() ? "" : ExplanationLine(c.explained)));
  }
  ExpectSentTo(directory, c.sent, c.message);
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentsNodes,
                         ::testing::Combine(::testing::ValuesIn(kNodeCases),
                                            ::testing::Values(ErrorsTo::kPipe,
                                                              ErrorsTo::kTerminal)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == ErrorsTo::kPipe ? "ErrorsPiped"
                                                                              : "ErrorsShown");
                         });

// --- The dry run ---

// A tree laid out for a dry run, and what the run must say of it. In the
// texts, @ stands for the test's folder, %u and %g for the test's own user
// and group.
struct DryRunCase {
  const char* name;
  bool needs_root;
  // Lays the tree out; the folder the program runs in, relative.
  std::function<bool(const TempDirectory&, std::string& main_folder)> lay_out;
  Words options;        // besides -n, before the message
  std::string account;  // standard output after the transcript
  std::string notices;  // standard error
  int exit_status;
  const char* active_nodes = "3";  // of the roster's 4
};

void PrintTo(const DryRunCase& c, std::ostream* out) {
  *out << c.name;
}

bool SetMode(const TempDirectory& d, const std::string& name, mode_t mode) {
  const bool done = chmod(d.PathOf(name).c_str(), mode) == 0;
  EXPECT_TRUE(done) << "chmod " << name;
  return done;
}

bool SetOwner(const TempDirectory& d, const std::string& name, uid_t user, gid_t group) {
  const bool done = chown(d.PathOf(name).c_str(), user, group) == 0;
  EXPECT_TRUE(done) << "chown " << name;
  return done;
}

// The default tree, its roster of mode 0640 (a created file's mode comes
// from it), and node 1's file there already.
bool LinuxTree(const TempDirectory& d, const BbsTree& tree) {
  return MakeBbsTree(d, tree) && SetMode(d, "data/MULTNODE.DAT", 0640) &&
         d.WriteFile("data/MESSAGE.1", "\x05older");
}

BbsTree WithDataPath(std::string data_path) {
  BbsTree tree;
  tree.data_path = std::move(data_path);
  return tree;
}

const std::string kLinuxNodes =
    "node 1: @/data/MESSAGE.1: would be appended to\n"
    "node 3: @/data/MESSAGE.3: would be created, owner %u, group %g, mode 0640\n"
    "node 4: @/data/MESSAGE.4: would be created, owner %u, group %g, mode 0640\n";

// A DOS emulator's tree: C:\RG is drive_c/rg, whose DATA folder holds node
// 3's file under a lower-case name.
bool EmulatorTree(const TempDirectory& d, std::string& main_folder, const std::string& data) {
  BbsTree tree;
  tree.main_folder = main_folder = "drive_c/rg";
  tree.data_path = "C:\\RG\\DATA\\";
  tree.data_folder = "drive_c/rg/" + data;
  return MakeBbsTree(d, tree) && SetMode(d, tree.data_folder + "/MULTNODE.DAT", 0604) &&
         d.WriteFile(tree.data_folder + "/message.3", "\x05older");
}

const DryRunCase kDryRuns[] = {
    {"LinuxTreeRelativeDataPath",
     false,
     [](const TempDirectory& d, std::string&) { return LinuxTree(d, BbsTree{}); },
     {},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n" + kLinuxNodes,
     "",
     0},
    // Backslashes separate folders too, and repeated separators count as one.
    {"LinuxTreeBackslashDataPath",
     false,
     [](const TempDirectory& d, std::string&) { return LinuxTree(d, WithDataPath("data\\\\")); },
     {},
     "data folder: @/data/ (DataPath \"data\\\\\", a host path)\n" + kLinuxNodes,
     "",
     0},
    {"LinuxTreeAbsoluteDataPath",
     false,
     [](const TempDirectory& d, std::string&) {
       return LinuxTree(d, WithDataPath(RealPath(d) + "/data/"));
     },
     {},
     "data folder: @/data/ (DataPath \"@/data/\", a host path)\n" + kLinuxNodes,
     "",
     0},
    {"LinuxTreeAbsoluteDataPathDoubledSlashes",
     false,
     [](const TempDirectory& d, std::string&) {
       return LinuxTree(d, WithDataPath(RealPath(d) + "//data//"));
     },
     {},
     "data folder: @/data/ (DataPath \"@//data//\", a host path)\n" + kLinuxNodes,
     "",
     0},
    {"EmulatorTreeDriveWorkedOut",
     false,
     [](const TempDirectory& d, std::string& main) { return EmulatorTree(d, main, "DATA"); },
     {},
     "data folder: @/drive_c/rg/DATA/ (DataPath \"C:\\RG\\DATA\\\", drive C: worked out as "
     "@/drive_c/)\n"
     "node 1: @/drive_c/rg/DATA/MESSAGE.1: would be created, owner %u, group %g, mode 0604\n"
     "node 3: @/drive_c/rg/DATA/message.3: would be appended to\n"
     "node 4: @/drive_c/rg/DATA/MESSAGE.4: would be created, owner %u, group %g, mode 0604\n",
     "",
     0},
    // Every name in lower case on the host: the host's names are shown.
    {"EmulatorTreeInLowerCase",
     false,
     [](const TempDirectory& d, std::string& main) {
       if (!EmulatorTree(d, main, "data")) return false;
       std::error_code error;
       fs::rename(d.PathOf("drive_c/rg/RENEGADE.DAT"), d.PathOf("drive_c/rg/renegade.dat"), error);
       if (!error) {
         fs::rename(d.PathOf("drive_c/rg/data/MULTNODE.DAT"),
                    d.PathOf("drive_c/rg/data/multnode.dat"), error);
       }
       EXPECT_FALSE(error) << error.message();
       return !error;
     },
     {},
     "data folder: @/drive_c/rg/data/ (DataPath \"C:\\RG\\DATA\\\", drive C: worked out as "
     "@/drive_c/)\n"
     "node 1: @/drive_c/rg/data/MESSAGE.1: would be created, owner %u, group %g, mode 0604\n"
     "node 3: @/drive_c/rg/data/message.3: would be appended to\n"
     "node 4: @/drive_c/rg/data/MESSAGE.4: would be created, owner %u, group %g, mode 0604\n",
     "",
     0},
    {"EmulatorTreeDriveMapped",
     false,
     [](const TempDirectory& d, std::string& main) {
       BbsTree tree;
       tree.main_folder = main = "bbs";
       tree.data_path = "G:\\RG\\DATA\\";
       tree.data_folder = "dos/g/RG/DATA";
       return MakeBbsTree(d, tree) && SetMode(d, "dos/g/RG/DATA/MULTNODE.DAT", 0660) &&
              d.WriteFile("bbs/mirvak.cfg", "Sysop\r\n[SO]\r\nG: " + RealPath(d) + "/dos/g\r\n");
     },
     {},
     "data folder: @/dos/g/RG/DATA/ (DataPath \"G:\\RG\\DATA\\\", drive G: mapped in mirvak.cfg "
     "to @/dos/g)\n"
     "node 1: @/dos/g/RG/DATA/MESSAGE.1: would be created, owner %u, group %g, mode 0660\n"
     "node 3: @/dos/g/RG/DATA/MESSAGE.3: would be created, owner %u, group %g, mode 0660\n"
     "node 4: @/dos/g/RG/DATA/MESSAGE.4: would be created, owner %u, group %g, mode 0660\n",
     "",
     0},
    // The walk goes on past a file it cannot open; the status is that open's.
    {"MessageFileAFolder",
     false,
     [](const TempDirectory& d, std::string&) {
       return LinuxTree(d, BbsTree{}) && d.MakeDirectory("data/MESSAGE.3");
     },
     {},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "node 1: @/data/MESSAGE.1: would be appended to\n"
     "node 3: @/data/MESSAGE.3: could not be opened: Is a directory\n"
     "node 4: @/data/MESSAGE.4: would be created, owner %u, group %g, mode 0640\n",
     "",
     5},
    // Nobody reads it: a record written there would be lost.
    {"MessageFileAFifoWithoutReader",
     false,
     [](const TempDirectory& d, std::string&) {
       return LinuxTree(d, BbsTree{}) && d.MakeFifo("data/MESSAGE.4");
     },
     {},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "node 1: @/data/MESSAGE.1: would be appended to\n"
     "node 3: @/data/MESSAGE.3: would be created, owner %u, group %g, mode 0640\n"
     "node 4: @/data/MESSAGE.4: could not be opened: No such device or address\n",
     "",
     21},
    // A folder the run may not write: no file can be made there, while the
    // one that is there can still be appended to.
    {"DataFolderNotWritable",
     false,
     [](const TempDirectory& d, std::string&) {
       if (!LinuxTree(d, BbsTree{}) || !d.WriteFile("data/MESSAGE.3", "")) return false;
       // As root, the run acts as the owner of the data folder: let that be
       // someone the mode stops.
       if (geteuid() == 0) {
         for (const char* name :
              {"data", "data/MULTNODE.DAT", "data/MESSAGE.1", "data/MESSAGE.3"}) {
           if (!SetOwner(d, name, kBbsUser, kBbsGroup)) return false;
         }
       }
       return SetMode(d, "data", 0555);
     },
     {},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "node 1: @/data/MESSAGE.1: would be appended to\n"
     "node 3: @/data/MESSAGE.3: would be appended to\n"
     "node 4: @/data/MESSAGE.4: could not be opened: Permission denied\n",
     "",
     5},
    // Run as root in a data folder of the BBS's user: created as that user.
    {"AsRootTheDataFolderOwnersFiles",
     true,
     [](const TempDirectory& d, std::string&) {
       return LinuxTree(d, BbsTree{}) && SetOwner(d, "data", kBbsUser, kBbsGroup) &&
              SetOwner(d, "data/MULTNODE.DAT", kBbsUser, kBbsGroup) &&
              SetOwner(d, "data/MESSAGE.1", kBbsUser, kBbsGroup);
     },
     {},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "node 1: @/data/MESSAGE.1: would be appended to\n"
     "node 3: @/data/MESSAGE.3: would be created, owner 65534, group 65534, mode 0640\n"
     "node 4: @/data/MESSAGE.4: would be created, owner 65534, group 65534, mode 0640\n",
     "",
     0},
    // A folder whose new files take its group.
    {"AsRootSetGroupIdFolder",
     true,
     [](const TempDirectory& d, std::string&) {
       return LinuxTree(d, BbsTree{}) && SetOwner(d, "data", 0, kStrangerGroup) &&
              SetMode(d, "data", 02775);
     },
     {},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "node 1: @/data/MESSAGE.1: would be appended to\n"
     "node 3: @/data/MESSAGE.3: would be created, owner 0, group 4242, mode 0640\n"
     "node 4: @/data/MESSAGE.4: would be created, owner 0, group 4242, mode 0640\n",
     "",
     0},
    {"NodesNamed",
     false,
     [](const TempDirectory& d, std::string&) { return LinuxTree(d, BbsTree{}); },
     {"--node", "4", "--node=2"},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "node 4: @/data/MESSAGE.4: would be created, owner %u, group %g, mode 0640\n",
     "mirvak: not active, so nothing is sent to it: node 2\n",
     0},
    {"NoNodeNamedActive",
     false,
     [](const TempDirectory& d, std::string&) { return LinuxTree(d, BbsTree{}); },
     {"--node", "2"},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "no node would get the message\n",
     "mirvak: not active, so nothing is sent to it: node 2\n"
     "mirvak: nothing sent: no node named on the command line is active\n",
     kNothingSentStatus},
    {"NoNodeActive",
     false,
     [](const TempDirectory& d, std::string&) {
       BbsTree tree;
       tree.markers = {0, 0, 0, 0};
       return LinuxTree(d, tree);
     },
     {},
     "data folder: @/data/ (DataPath \"data/\", a host path)\n"
     "no node would get the message\n",
     "",
     0,
     "0"},
};

class ArgumentsDryRun : public ::testing::TestWithParam<DryRunCase> {
 protected:
  void SetUp() override {
    if (GetParam().needs_root && geteuid() != 0) GTEST_SKIP() << "needs root";
  }
  // A folder made read-only must be writable again for the folder to go.
  void TearDown() override { chmod(directory_.PathOf("data").c_str(), 0755); }

  std::string Fill(const std::string& text) const {
    return ReplaceAll(
        ReplaceAll(ReplaceAll(text, "@", RealPath(directory_)), "%u", std::to_string(geteuid())),
        "%g", std::to_string(getegid()));
  }

  RunOptions Options(const std::string& main_folder, const Words& before_message) {
    RunOptions options = OptionsIn(directory_);
    options.working_directory = directory_.PathOf(main_folder);
    options.arguments = before_message;
    options.arguments.insert(options.arguments.end(), GetParam().options.begin(),
                             GetParam().options.end());
    options.arguments.push_back("hi");
    options.output_file = elsewhere_.PathOf("out.txt");
    return options;
  }

  TempDirectory directory_;
  TempDirectory elsewhere_;  // the output, out of the tree
};

// The transcript up to the confirmation, then the account, every host path
// named; not a byte of the tree changed. A run without -n then does what
// the account said.
TEST_P(ArgumentsDryRun, TellsWhatTheDeliveryWouldDoAndWritesNothing) {
  const DryRunCase& c = GetParam();
  std::string main_folder;
  ASSERT_TRUE(c.lay_out(directory_, main_folder));
  const Snapshot before = SnapshotOf(directory_);
  Session dry_session;
  const Result dry = RunToEnd(Options(main_folder, {"-n"}), dry_session);

  const std::string account = Fill("dry run: nothing was written\n" + c.account);
  EXPECT_TRUE(dry.exited && dry.exit_status == c.exit_status) << DescribeEnd(dry);
  EXPECT_EQ(Printable(elsewhere_.ReadFile("out.txt")),
            Printable(TranscriptUtf8("hi", c.active_nodes) + account));
  EXPECT_EQ(dry.standard_error, c.notices) << Printable(dry.standard_error);
  EXPECT_TRUE(dry.modes_restored) << dry.modes_difference;
  EXPECT_EQ(SnapshotOf(directory_), before);

  Session session;
  const Result sent = RunToEnd(Options(main_folder, {}), session);
  EXPECT_TRUE(sent.exited && sent.exit_status == c.exit_status) << DescribeEnd(sent);
  const std::string record = BroadcastRecord("[SO]", "Sysop", "hi");
  const std::regex line(
      "node [0-9]+: ([^\n]*): (would be appended to|would be created, owner "
      "([0-9]+), group ([0-9]+), mode ([0-7]+)|could not be opened: .*)");
  const Snapshot after = SnapshotOf(directory_);
  std::istringstream lines(account);
  for (std::string text; std::getline(lines, text);) {
    std::smatch said;
    if (!std::regex_match(text, said, line)) continue;
    SCOPED_TRACE(text);
    const std::string path = said[1];
    const std::string name = fs::relative(path, RealPath(directory_)).string();
    if (said[2].str().starts_with("could not")) {
      EXPECT_EQ(after.contains(name), before.contains(name));
      if (before.contains(name)) {
        EXPECT_EQ(after.at(name), before.at(name));
      }
      continue;
    }
    const std::string old = before.contains(name) ? before.at(name).bytes : "";
    EXPECT_EQ(Printable(directory_.ReadFile(name)), Printable(old + record));
    if (said[3].matched) {
      struct stat status {};
      ASSERT_EQ(stat(path.c_str(), &status), 0);
      EXPECT_EQ(std::to_string(status.st_uid), said[3].str());
      EXPECT_EQ(std::to_string(status.st_gid), said[4].str());
      EXPECT_EQ(std::stoi(said[5].str(), nullptr, 8), static_cast<int>(status.st_mode & 07777));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, ArgumentsDryRun, ::testing::ValuesIn(kDryRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// At a terminal, the account follows the screen, in the terminal's own line
// ends once its modes are back; the message may be typed as without -n.
TEST(ArgumentsDryRunAtATerminal, FollowsTheScreen) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "given");
    TempDirectory directory;
    ASSERT_TRUE(LinuxTree(directory, BbsTree{}));
    const Snapshot before = SnapshotOf(directory);
    RunOptions options = OptionsIn(directory);
    options.arguments = {"--dry-run"};
    Session session;
    Result result;
    if (typed) {
      ASSERT_TRUE(StartAtField(session, options));
      ASSERT_TRUE(session.Type("hi\r"));
      result = session.Finish();
    } else {
      options.arguments.push_back("hi");
      result = RunToEnd(options, session);
    }

    const std::string root = RealPath(directory);
    const std::string account =
        "dry run: nothing was written\n"
        "data folder: " +
        root + "/data/ (DataPath \"data/\", a host path)\n" +
        ReplaceAll(ReplaceAll(ReplaceAll(kLinuxNodes, "@", root), "%u", std::to_string(geteuid())),
                   "%g", std::to_string(getegid()));
    EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
    EXPECT_EQ(result.standard_error, "");
    EXPECT_TRUE(result.modes_restored) << result.modes_difference;
    ExpectSentScreen(session.screen(), "hi");
    EXPECT_EQ(session.screen().RowText(10).substr(0, 28), "dry run: nothing was written");
    EXPECT_TRUE(EndsWith(result.output_bytes, AtATerminal(account)))
        << Printable(result.output_bytes);
    EXPECT_EQ(SnapshotOf(directory), before);
  }
}

// mirvak.cfg's lines after the second that are neither blank nor a drive
// mapping are named on standard error in a dry run, safely for a terminal,
// and in no other run.
TEST(ArgumentsDryRunConfigLines, NamesTheLinesThatAreNoMapping) {
  const std::string config =
      "Sysop\r\n[SO]\r\n"
      "mount d /srv/x\r\n"  // 3
      "\r\n"                // 4: blank
      " \t \r\n"            // 5: blanks
      "D: ../RG\r\n"        // 6: a relative folder
      "E: /srv/e\r\n"       // 7: a mapping
      "F:\t/srv/f \t\r\n"   // 8: a mapping, blanks after it
      "C:/srv/c\r\n"        // 9: no blank after the colon
      "x\x1b[2Jy\r\n";      // 10: an escape that must not reach a terminal
  auto named = [](int line, const std::string& text) {
    return "mirvak: mirvak.cfg line " + std::to_string(line) +
           " is no drive mapping (a letter, a colon, blanks, an absolute folder), and is "
           "ignored: \"" +
           text + "\"\n";
  };
  const std::string expected = named(3, "mount d /srv/x") + named(6, "D: ../RG") +
                               named(9, "C:/srv/c") + named(10, "x\\x1b[2Jy");
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    TempDirectory directory;
    ASSERT_TRUE(MakeBbsTree(directory));
    ASSERT_TRUE(directory.WriteFile("mirvak.cfg", config));
    RunOptions options = OptionsIn(directory);
    options.arguments = dry_run ? Words{"-n", "hi"} : Words{"hi"};
    Session session;
    const Result result = RunToEnd(options, session);

    EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
    EXPECT_EQ(Printable(result.standard_error), Printable(dry_run ? expected : ""));
    ExpectSentTo(directory, dry_run ? Names{} : kActiveNodes, "hi");
  }
}

// --- -h and -V, and the usage errors ---

struct AnswerCase {
  Words arguments;
  const char* answer;  // a regular expression over the whole of standard output
};

const char kUsagePattern[] =
    "Usage: mirvak \\[OPTION\\]\\.\\.\\. \\[MESSAGE\\.\\.\\.\\]\n(.|\n)*See mirvak\\(1\\)\\.\n";
const char kVersionPattern[] = "mirvak [0-9]+\\.[0-9]+\\.[0-9]+\n";

// Among the options, wherever they stand, the first of -h and -V decides.
const AnswerCase kAnswers[] = {
    {{"-h"}, kUsagePattern},
    {{"--help"}, kUsagePattern},
    {{"-n", "--node", "2", "-h"}, kUsagePattern},
    {{"--node=3", "--help", "a", "message"}, kUsagePattern},
    {{"-nh"}, kUsagePattern},
    {{"-hV"}, kUsagePattern},
    {{"--help", "--version"}, kUsagePattern},
    {{"-V"}, kVersionPattern},
    {{"--version"}, kVersionPattern},
    {{"-n", "-V", "--", "x"}, kVersionPattern},
    {{"-Vh"}, kVersionPattern},
    {{"--node", "7", "--version", "--help"}, kVersionPattern},
};

std::string Joined(const Words& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The answer on standard output and status 0, in a BBS's main folder and
// in an empty one: no file there opened, the terminal neither drawn on nor
// switched.
TEST(ArgumentsAnswers, ComeOnStandardOutputTouchingNothing) {
  for (const bool into_a_file : {true, false}) {
    for (const bool in_a_bbs : {false, true}) {
      for (const AnswerCase& c : kAnswers) {
        SCOPED_TRACE(Joined(c.arguments) + (in_a_bbs ? " in a BBS" : " in an empty folder") +
                     (into_a_file ? ", into a file" : ", on the terminal"));
        TempDirectory directory;
        TempDirectory elsewhere;
        if (in_a_bbs) {
          ASSERT_TRUE(MakeBbsTree(directory));
        }
        FileWatch main_folder(directory.path());
        RunOptions options = OptionsIn(directory);
        options.arguments = c.arguments;
        if (into_a_file) options.output_file = elsewhere.PathOf("answer.txt");
        Session session;
        const Result result = RunToEnd(options, session);

        EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
        EXPECT_EQ(result.standard_error, "");
        EXPECT_TRUE(result.modes_restored) << result.modes_difference;
        // On the terminal, the text alone, in the terminal's own line ends:
        // no sequence of a screen, no mode switched.
        const std::string answer = into_a_file ? elsewhere.ReadFile("answer.txt")
                                               : ReplaceAll(result.output_bytes, "\r\n", "\n");
        EXPECT_TRUE(std::regex_match(answer, std::regex(c.answer))) << Printable(answer);
        if (into_a_file) {
          EXPECT_EQ(result.output_bytes, "") << Printable(result.output_bytes);
        } else {
          EXPECT_EQ(result.output_bytes, AtATerminal(answer));
        }
        EXPECT_TRUE(main_folder.Events().empty()) << main_folder.Events().front().name;
        EXPECT_EQ(MessageFiles(directory), Names{});
      }
    }
  }
}

struct UsageErrorCase {
  Words arguments;
  const char* error;  // the first line, after "mirvak: "
};

const UsageErrorCase kUsageErrors[] = {
    {{"--shout"}, "unknown option '--shout'"},
    {{"-x"}, "unknown option '-x'"},
    {{"-nx", "hi"}, "unknown option '-x'"},
    {{"--shout=loud", "hi"}, "unknown option '--shout'"},
    // A menu's old way of asking for help is no option of this program.
    {{"-help"}, "unknown option '-e'"},
    {{"--dry"}, "unknown option '--dry'"},
    {{"--node"}, "option '--node' needs a node number"},
    {{"-n", "--node"}, "option '--node' needs a node number"},
    {{"--node", "0", "hi"}, "no node number from 1 to 255: '0'"},
    {{"--node=256", "hi"}, "no node number from 1 to 255: '256'"},
    {{"--node", "x1", "hi"}, "no node number from 1 to 255: 'x1'"},
    {{"--node", "-3", "hi"}, "no node number from 1 to 255: '-3'"},
    {{"--node=", "hi"}, "no node number from 1 to 255: ''"},
    {{"--dry-run=yes", "hi"}, "option '--dry-run' takes no value"},
    {{"--help=x"}, "option '--help' takes no value"},
    {{"--version=2"}, "option '--version' takes no value"},
};

// The usage as -h gives it, for comparing.
std::string UsageText() {
  TempDirectory directory;
  RunOptions options = OptionsIn(directory);
  options.arguments = {"--help"};
  options.output_file = directory.PathOf("usage.txt");
  Session session;
  const Result result = RunToEnd(options, session);
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  return directory.ReadFile("usage.txt");
}

// The line that says what is wrong, the usage, status 64; nothing on
// standard output, nothing opened, the terminal as it was.
TEST(ArgumentsUsageErrors, EndWithStatus64BeforeAnythingIsOpened) {
  const std::string usage = UsageText();
  ASSERT_TRUE(std::regex_match(usage, std::regex(kUsagePattern))) << usage;
  for (const bool in_a_bbs : {false, true}) {
    for (const UsageErrorCase& c : kUsageErrors) {
      SCOPED_TRACE(Printable(Joined(c.arguments)) +
                   (in_a_bbs ? " in a BBS" : " in an empty folder"));
      TempDirectory directory;
      if (in_a_bbs) {
        ASSERT_TRUE(MakeBbsTree(directory));
      }
      FileWatch main_folder(directory.path());
      RunOptions options = OptionsIn(directory);
      options.arguments = c.arguments;
      Session session;
      const Result result = RunToEnd(options, session);

      EXPECT_TRUE(result.exited && result.exit_status == kUsageErrorStatus) << DescribeEnd(result);
      EXPECT_EQ(result.standard_error, "mirvak: " + std::string(c.error) + "\n" + usage);
      EXPECT_EQ(result.output_bytes, "") << Printable(result.output_bytes);
      EXPECT_TRUE(result.modes_restored) << result.modes_difference;
      EXPECT_EQ(session.screen().RowText(1), PrefillText(80, 25).substr(0, 80));
      EXPECT_TRUE(main_folder.Events().empty()) << main_folder.Events().front().name;
      EXPECT_EQ(MessageFiles(directory), Names{});
    }
  }
}

}  // namespace
}  // namespace mirvak::e2e
