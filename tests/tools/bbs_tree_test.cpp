// The tree builder writes the formats as the BBS does: a fault here would
// hide one in the program's reading of them.
#include "tools/bbs_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bbs_directory.h"
#include "support/temp_directory.h"

namespace mirvak::testing {
namespace {

// The sizes cover a whole record, one that ends after two characters of the path, and one that
// ends just before the length byte. The length byte stays 5 even when the path is cut.
TEST(ConfigRecordTest, PutsDataPathAtItsOffsetAndCutsItWithTheSize) {
  // The literals below are split after \x05 because a hex escape swallows every hex digit that
  // follows, and d and a are hex digits.
  const struct {
    std::size_t size;
    std::string data_path_bytes;  // what the record holds from offset 5908 on
  } cases[] = {
      {kConfigRecordSize, std::string("\x05"
                                      "data/")},
      {kDataPathOffset + 3, std::string("\x05"
                                        "da")},
      {kDataPathOffset, ""},
  };
  for (const auto& c : cases) {
    const std::string record = ConfigRecord("data/", c.size, '\x55');
    ASSERT_EQ(record.size(), c.size);
    // For the shortest record the offset equals the size, where substr returns an empty string
    // instead of throwing.
    EXPECT_EQ(record.substr(kDataPathOffset, c.data_path_bytes.size()), c.data_path_bytes)
        << c.size;
    EXPECT_EQ(record.substr(0, kDataPathOffset), std::string(kDataPathOffset, '\x55'));
  }
}

TEST(RosterTest, MarkersAreLowByteFirstInRecordsOf198Bytes) {
  // The two bytes of 0x8001 differ, so a swapped order would show; the filler proves that nothing
  // past them is written.
  const std::string roster = Roster({0x8001, 0}, '\xAA');
  ASSERT_EQ(roster.size(), 2 * kNodeRecordSize);
  EXPECT_EQ(roster.substr(0, 3), "\x01\x80\xAA");
  // The explicit length is needed because the literal starts with NUL, which would end a plain C
  // string at once.
  EXPECT_EQ(roster.substr(kNodeRecordSize, 3), std::string("\0\0\xAA", 3));
}

// A zero length byte is a whole, empty record. In the last case the length says 3 but only two
// bytes follow, so the result is false while "hi" is still returned.
TEST(ParseRecordsTest, ReturnsTheWholeRecordsAndTellsAPartialOne) {
  const struct {
    std::string bytes;
    bool whole;
    std::vector<std::string> records;
  } cases[] = {
      {"", true, {}},
      {std::string("\x02hi\x00", 4), true, {"hi", ""}},
      {"\x02hi\x03"
       "ab",
       false,
       {"hi"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> records;
    EXPECT_EQ(ParseRecords(c.bytes, records), c.whole) << c.bytes;
    EXPECT_EQ(records, c.records) << c.bytes;
  }
}

TEST(BroadcastRecordTest, IsCutTo255Characters) {
  const std::string record = BroadcastRecord("[SO]", "Sysop", std::string(300, 'x'));
  // One length byte plus the 255 characters that it can count.
  ASSERT_EQ(record.size(), 256u);
  // Without the cast, a signed char would compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(record[0]), 255);
  const std::string start = "\x07|15Mirvak/2 |131.11\xE1%lf[SO] Sysop :%LF|10*|15 xxx";
  EXPECT_EQ(record.substr(1, start.size()), start);
}

// DataPath written the way an emulated BBS names it, the files where the
// emulator keeps them; what the test put in the data folder stays.
TEST(LayOutBbsTreeTest, PutsEachFileInItsFolderWhateverDataPathSays) {
  TempDirectory directory;
  BbsTree tree;
  tree.main_folder = "drive_c/rg";
  tree.data_path = "C:\\RG\\DATA\\";
  tree.data_folder = "drive_c/rg/DATA";
  tree.markers = {1, 1};
  ASSERT_TRUE(directory.MakeDirectory("drive_c/rg/DATA"));
  // Written before the tree is laid out, to show that existing message files survive it.
  ASSERT_TRUE(directory.WriteFile("drive_c/rg/DATA/MESSAGE.2", "\x01z"));
  ASSERT_TRUE(directory.WriteFile("drive_c/rg/DATA/MESSAGE.10", ""));
  ASSERT_TRUE(MakeBbsTree(directory, tree));

  EXPECT_EQ(directory.ReadFile("drive_c/rg/mirvak.cfg"), "Sysop\r\n[SO]\r\n");
  EXPECT_EQ(directory.ReadFile("drive_c/rg/RENEGADE.DAT"), ConfigRecord("C:\\RG\\DATA\\"));
  EXPECT_EQ(directory.ReadFile("drive_c/rg/DATA/MULTNODE.DAT"), Roster({1, 1}));
  EXPECT_EQ(directory.ReadFile("drive_c/rg/DATA/MESSAGE.2"), "\x01z");
  // The configuration belongs in main_folder, not in the root.
  EXPECT_FALSE(directory.Exists("mirvak.cfg"));
  // The order is by character, not by number: '1' sorts before '2', so MESSAGE.10 comes first.
  EXPECT_EQ(MessageFiles(directory, tree), (std::vector<std::string>{"MESSAGE.10", "MESSAGE.2"}));

  EXPECT_EQ(RemoveMessageFiles(directory.path(), tree), "");
  EXPECT_TRUE(MessageFiles(directory, tree).empty());
  // Only message files are removed; the roster beside them must stay.
  EXPECT_TRUE(directory.Exists("drive_c/rg/DATA/MULTNODE.DAT"));
}

TEST(LayOutBbsTreeTest, SaysWhatTheFileSystemRefused) {
  TempDirectory directory;
  // The roster is the last file written, so the earlier steps succeed and the reported problem is
  // the one from this path.
  ASSERT_TRUE(directory.MakeDirectory("data/MULTNODE.DAT"));  // a folder in its place
  const std::string problem = LayOutBbsTree(directory.path(), BbsTree{});
  EXPECT_NE(problem.find("data/MULTNODE.DAT"), std::string::npos) << problem;
}

}  // namespace
}  // namespace mirvak::testing
