// DOS itself on both sides of a broadcast, in a real emulator: DOSBox makes
// the BBS's folders, the sysop's MIRVAK.CFG and one node's message file (so
// their host names are the upper-case ones DOSBox gives); the host adds the
// roster and older records; the program, run on the host in the BBS's main
// folder, delivers; and a fresh DOSBox run copies every message file out and
// lists the data folder, so that what DOS reads is checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/dos_emulator.h"
#include "support/program_run.h"
#include "support/pty_harness.h"
#include "support/screen_rows.h"

namespace mirvak::e2e {
namespace {

namespace fs = std::filesystem;

using testing::ActiveNodesRow;
using testing::PromptRow;

using Names = std::vector<std::string>;

// What DOS's echo writes is the line and CR LF. A line whose first
// character's code counts the characters after it, CR LF included, is one
// whole record, as the BBS may have left it: '#' is 35.
constexpr std::string_view kDosNote = "Node 2 was last told this by DOS.";
static_assert(kDosNote.size() + 2 == '#');

// The older records the host leaves for node 3 (in a lower-case file, as an
// archive may name it) and for node 4, which is not active: bytes a text
// copy would stop at or change (0, 26, 255) among them.
const std::string kNode3Records = std::string("\x04\x00\x1A\xFF\x0D", 5) + "\x05older";
const std::string kNode4Records = "\x0Anot active";

const std::string kMessage = "Down for backup at 22:00, back by 23:00";

// A file a DOS `dir` lists: its name as NAME.EXT and its size in digits.
struct Listed {
  std::string name;
  std::string size;
  bool operator==(const Listed&) const = default;
};

void PrintTo(const Listed& listed, std::ostream* out) {
  *out << listed.name << " " << listed.size;
}

std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The files of DOSBox's `dir` listing, sorted by name. It writes each entry
// as the name in 8 columns, a blank, the extension in 3, 3 blanks and the
// size right-aligned in 16 (`<DIR>` there for a folder); the heading and the
// totals have no name in those columns.
std::vector<Listed> ListedFiles(const std::string& listing) {
  std::vector<Listed> files;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    std::string_view line(listing.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 31 || line[0] == ' ' || line[8] != ' ') continue;
    std::string size = Trimmed(line.substr(15, 16));
    if (size.empty() || size == "<DIR>") continue;
    // The thousands separator is the country's.
    std::erase_if(size, [](char c) { return c == ',' || c == '.'; });
    const std::string extension = Trimmed(line.substr(9, 3));
    const std::string name = Trimmed(line.substr(0, 8));
    files.push_back({extension.empty() ? name : name + "." + extension, size});
  }
  std::sort(files.begin(), files.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return files;
}

class DosEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    dosbox_ = FindDosBox();
    ASSERT_FALSE(dosbox_.empty())
        << "dosbox is not installed; `make test` installs it (tools/install-deps.sh), "
           "or: apt-get install --no-install-recommends dosbox";
    ASSERT_TRUE(directory_.MakeDirectory("c"));
    ASSERT_TRUE(directory_.MakeDirectory("dosbox"));
    // Drive C: is the folder c; the BBS is C:\RG. Nodes 1, 2, 3, 5 and 12 of
    // 12 are active.
    tree_.main_folder = "c/RG";
    tree_.data_path = "C:\\RG\\DATA\\";
    tree_.data_folder = "c/RG/DATA";
    tree_.markers = {1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  }

  // Runs `commands` in DOSBox with drive C: mounted: whether it ended
  // cleanly, and how it ended when not.
  ::testing::AssertionResult RunDos(const std::vector<std::string>& commands) {
    DosBoxRun run;
    run.drives = {{'C', directory_.PathOf("c")}};
    run.commands = commands;
    run.work_folder = directory_.PathOf("dosbox");
    const DosBoxEnd end = RunDosBox(dosbox_, run);
    if (EndedCleanly(end)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Describe(end, run);
  }

  std::string dosbox_;
  TempDirectory directory_;
  BbsTree tree_;
  Session session_;
};

TEST_F(DosEmulator, ReadsBackExactlyWhatTheBroadcastAppended) {
  // DOS makes the folders, the sysop's configuration and node 2's file.
  const std::string note = '#' + std::string(kDosNote) + "\r\n";
  ASSERT_TRUE(RunDos({
      "md C:\\RG",
      "md C:\\RG\\DATA",
      "echo Sysop>C:\\RG\\MIRVAK.CFG",
      "echo [DOS]>>C:\\RG\\MIRVAK.CFG",
      "echo #" + std::string(kDosNote) + ">C:\\RG\\DATA\\MESSAGE.2",
  }));
  ASSERT_TRUE(fs::is_directory(directory_.PathOf("c/RG/DATA")));
  ASSERT_EQ(directory_.ReadFile("c/RG/MIRVAK.CFG"), "Sysop\r\n[DOS]\r\n");
  ASSERT_EQ(Printable(directory_.ReadFile("c/RG/DATA/MESSAGE.2")), Printable(note));
  std::vector<std::string> note_records;
  ASSERT_TRUE(testing::ParseRecords(note, note_records));
  ASSERT_EQ(note_records.size(), 1u);

  // The host adds RENEGADE.DAT, the roster and the older records; the
  // configuration is DOS's alone.
  ASSERT_TRUE(MakeBbsTree(directory_, tree_));
  ASSERT_TRUE(fs::remove(directory_.PathOf("c/RG/mirvak.cfg")));
  ASSERT_TRUE(directory_.WriteFile("c/RG/DATA/message.3", kNode3Records));
  ASSERT_TRUE(directory_.WriteFile("c/RG/DATA/MESSAGE.4", kNode4Records));

  RunOptions options = OptionsIn(directory_);
  options.working_directory = directory_.PathOf(tree_.main_folder);
  ASSERT_TRUE(StartAtField(session_, options));
  EXPECT_TRUE(RowShows(session_.screen(), 3, ActiveNodesRow("5", "12"))) << session_.Dump();
  EXPECT_TRUE(RowShows(session_.screen(), 4, PromptRow({{"Sysop. ", 15}}))) << session_.Dump();
  session_.Type(kMessage + "\r");
  ExpectCleanEnd(session_.Finish());

  // On the host: DOS's files and the lower-case one appended to, the missing
  // ones created in upper case, node 4's left alone.
  const std::string record = BroadcastRecord("[DOS]", "Sysop", kMessage);
  const std::map<int, std::string> expected = {
      {1, record},        {2, note + record}, {3, kNode3Records + record},
      {4, kNode4Records}, {5, record},        {12, record},
  };
  EXPECT_EQ(MessageFiles(directory_, tree_),
            (Names{"MESSAGE.1", "MESSAGE.12", "MESSAGE.2", "MESSAGE.4", "MESSAGE.5", "message.3"}));
  for (const auto& [node, bytes] : expected) {
    const std::string host_name = node == 3 ? "message.3" : "MESSAGE." + std::to_string(node);
    EXPECT_EQ(Printable(directory_.ReadFile(tree_.data_folder + "/" + host_name)), Printable(bytes))
        << host_name;
  }

  // A fresh DOSBox, which has never seen the new files, copies each one out
  // by the name the BBS uses and lists the data folder.
  std::vector<std::string> commands = {"md C:\\OUT"};
  for (const auto& [node, bytes] : expected) {
    const std::string n = std::to_string(node);
    commands.push_back("copy C:\\RG\\DATA\\MESSAGE." + n + " C:\\OUT\\NODE" + n +
                       ".BIN >>C:\\OUT\\COPY.TXT");
  }
  commands.push_back("dir C:\\RG\\DATA >C:\\OUT\\DIR.TXT");
  ASSERT_TRUE(RunDos(commands));

  const std::string copy_log = directory_.ReadFile("c/OUT/COPY.TXT");
  for (const auto& [node, bytes] : expected) {
    const std::string name = "c/OUT/NODE" + std::to_string(node) + ".BIN";
    bool copied = false;
    const std::string read_by_dos = directory_.ReadFile(name, &copied);
    EXPECT_TRUE(copied) << name << " is missing; DOS's copy said:\n" << copy_log;
    EXPECT_EQ(Printable(read_by_dos), Printable(bytes)) << "node " << node << " as DOS reads it";
  }

  // Each message file once, by its DOS name, with its new size: none of
  // them beside another of the same name in another case.
  const std::string listing = directory_.ReadFile("c/OUT/DIR.TXT");
  std::vector<Listed> listed_expected = {
      {"MULTNODE.DAT", std::to_string(tree_.markers.size() * testing::kNodeRecordSize)}};
  for (const auto& [node, bytes] : expected) {
    listed_expected.push_back({"MESSAGE." + std::to_string(node), std::to_string(bytes.size())});
  }
  std::sort(listed_expected.begin(), listed_expected.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  EXPECT_EQ(ListedFiles(listing), listed_expected) << listing;
}

}  // namespace
}  // namespace mirvak::e2e
