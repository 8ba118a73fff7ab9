/*
 * Checks ParseTerminfoEntry and the accessors that read its result against terminfo files compiled
 * in memory. Each test starts from SmallFile or a variant of it, turns it into bytes with
 * CompileTerminfo, patches single bytes or 16-bit fields where it needs damage, then parses the
 * bytes and queries the entry. Sizes that do not fit the file must refuse it whole, while one bad
 * string offset or one lost NUL must cost just that string. Several patches use positions worked
 * out from SmallFile's exact layout, so changing its names, flags or strings moves them.
 */
#include "console/terminfo_entry.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "support/terminfo_file.h"

namespace mirvak {
namespace {

using testing::CompileTerminfo;
using testing::PutShort;
using testing::TerminfoFile;

// Four flags, two numbers and three strings; the names and the flags end
// on an odd byte, so the numbers follow an alignment byte.
TerminfoFile SmallFile() {
  // The 12 header bytes, 18 name characters with their NUL and 4 flags make 35 bytes, so one
  // padding byte puts the numbers at 36. They end at 40, the three string offsets at 46 and the
  // 13-byte string table at 59, which is the end of the file.
  TerminfoFile file;
  file.names = "mirvak-small|small";
  // The -2 marks a cancelled flag: it is not zero, yet it has to read as false.
  file.flags = {1, 0, -2, 0};
  file.numbers = {80, -1};
  // The absent string in the middle takes an offset slot but no table bytes, so string 2 starts at
  // table offset 4, right after string 0's NUL.
  file.strings = {"\x1b[H", std::nullopt, "\x1b[%p1%dm"};
  return file;
}

// Header fields: 1 names size, 2 flags, 3 numbers, 4 strings, 5 table size.
std::size_t HeaderField(int field) {
  // Fields are 16 bits wide and field 0 is the magic number, so the names size is at byte 2 and
  // the table size at byte 10, the last pair of the header.
  return static_cast<std::size_t>(2 * field);
}

struct HeaderCase {
  const char* name;
  // Edits the compiled bytes in place, so a case can patch a field, cut the file short or append
  // to it.
  std::function<void(std::string&)> damage;
  bool accepted;
  friend void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }
};

class DamagedHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(DamagedHeaderTest, IsRefusedWholeOrReadWithinTheFile) {
  std::string bytes = CompileTerminfo(SmallFile());
  // The damage is done after compiling, so that the header can disagree with the sections that
  // follow it.
  GetParam().damage(bytes);
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(bytes);
  ASSERT_EQ(entry.has_value(), GetParam().accepted);
  if (!entry) return;
  // Whatever was accepted reads only inside the file (ASan sees the rest).
  for (int i = -1; i < 400; ++i) {
    // Index -1 and the indexes far past SmallFile's few capabilities test the accessors' own range
    // checks. Flags and numbers are called for the reads alone, so their results are dropped.
    TerminfoFlag(*entry, i);
    TerminfoNumber(*entry, i);
    if (const std::optional<std::string_view> text = TerminfoString(*entry, i)) {
      // A string is a view into the bytes the entry holds, not a copy: it must start and end
      // within them, and it is usable only while the entry lives.
      EXPECT_GE(text->data(), entry->bytes.view().data());
      EXPECT_LE(text->data() + text->size(), entry->bytes.view().data() + entry->bytes.size);
    }
  }
}

// The refused sizes are judged by where the sections end. SmallFile fills its 59 bytes exactly, so
// one number or one string more needs two bytes that are not there. Two flags more end at byte 37,
// which padding makes 38: the numbers then start two bytes later and the table would end at 61.
// Bytes left over after the table are no error, which is why the extended section and the file
// with all capability counts at zero are accepted.
INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedHeaderTest,
    ::testing::Values(
        HeaderCase{"intact", [](std::string&) {}, true},
        HeaderCase{"empty", [](std::string& b) { b.clear(); }, false},
        HeaderCase{"header_cut", [](std::string& b) { b.resize(11); }, false},
        HeaderCase{"header_only", [](std::string& b) { b.resize(12); }, false},
        HeaderCase{"last_byte_cut", [](std::string& b) { b.pop_back(); }, false},
        HeaderCase{"byte_swapped_magic", [](std::string& b) { PutShort(b, 0, 0x1A01); }, false},
        HeaderCase{"other_magic", [](std::string& b) { PutShort(b, 0, 0433); }, false},
        // Each size negative, and each one too large for the file by one.
        HeaderCase{"negative_names", [](std::string& b) { PutShort(b, HeaderField(1), -1); },
                   false},
        HeaderCase{"negative_flags", [](std::string& b) { PutShort(b, HeaderField(2), -1); },
                   false},
        HeaderCase{"negative_numbers", [](std::string& b) { PutShort(b, HeaderField(3), -2); },
                   false},
        HeaderCase{"negative_strings", [](std::string& b) { PutShort(b, HeaderField(4), -1); },
                   false},
        HeaderCase{"negative_table", [](std::string& b) { PutShort(b, HeaderField(5), -32768); },
                   false},
        HeaderCase{"huge_names", [](std::string& b) { PutShort(b, HeaderField(1), 32767); }, false},
        HeaderCase{"more_numbers", [](std::string& b) { PutShort(b, HeaderField(3), 3); }, false},
        HeaderCase{"more_strings", [](std::string& b) { PutShort(b, HeaderField(4), 4); }, false},
        HeaderCase{"table_past_end",
                   [](std::string& b) {
                     // The table size is 13, so its low byte, stored first, holds all of it. The
                     // field becomes 14, one byte more than the file has left.
                     const std::size_t at = HeaderField(5);
                     PutShort(b, at, static_cast<unsigned char>(b[at]) + 1);
                   },
                   false},
        // One flag more takes the alignment byte, and the numbers stay where
        // they are.
        HeaderCase{"one_flag_more", [](std::string& b) { PutShort(b, HeaderField(2), 5); }, true},
        HeaderCase{"two_flags_more", [](std::string& b) { PutShort(b, HeaderField(2), 6); }, false},
        HeaderCase{"extended_section_after", [](std::string& b) { b += std::string(40, '\x7f'); },
                   true},
        HeaderCase{"no_capabilities",
                   [](std::string& b) {
                     // Field 1 is left alone, so the names stay readable and everything after them
                     // becomes surplus bytes.
                     for (int field = 2; field <= 5; ++field) PutShort(b, HeaderField(field), 0);
                   },
                   true}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(TerminfoEntryTest, ReadsTheLegacyFormat) {
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(CompileTerminfo(SmallFile()));
  ASSERT_TRUE(entry);
  EXPECT_EQ(TerminfoNames(*entry), "mirvak-small|small");
  EXPECT_TRUE(TerminfoFlag(*entry, 0));
  EXPECT_FALSE(TerminfoFlag(*entry, 1));
  EXPECT_FALSE(TerminfoFlag(*entry, 2));  // cancelled
  EXPECT_FALSE(TerminfoFlag(*entry, 3));
  EXPECT_FALSE(TerminfoFlag(*entry, 4));  // beyond the flags
  EXPECT_EQ(TerminfoNumber(*entry, 0), 80);
  // An absent number and an index past the stored ones both read as -1, so a caller cannot tell
  // them apart.
  EXPECT_EQ(TerminfoNumber(*entry, 1), -1);
  EXPECT_EQ(TerminfoNumber(*entry, 2), -1);
  EXPECT_EQ(TerminfoString(*entry, 0), "\x1b[H");
  EXPECT_EQ(TerminfoString(*entry, 1), std::nullopt);
  EXPECT_EQ(TerminfoString(*entry, 2), "\x1b[%p1%dm");
  EXPECT_EQ(TerminfoString(*entry, 3), std::nullopt);
}

TEST(TerminfoEntryTest, ReadsThirtyTwoBitNumbers) {
  TerminfoFile file = SmallFile();
  file.extended_numbers = true;
  // 70000 does not fit in 16 bits, 256 has a zero low byte, and both -2 and -77 have to come back
  // as -1 like any other negative number.
  file.numbers = {70000, 0x7FFFFFFF, -2, -77, 256};
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(CompileTerminfo(file));
  ASSERT_TRUE(entry);
  EXPECT_EQ(TerminfoNumber(*entry, 0), 70000);
  EXPECT_EQ(TerminfoNumber(*entry, 1), 0x7FFFFFFF);
  EXPECT_EQ(TerminfoNumber(*entry, 2), -1);
  EXPECT_EQ(TerminfoNumber(*entry, 3), -1);
  EXPECT_EQ(TerminfoNumber(*entry, 4), 256);
  // The strings follow the wider numbers.
  EXPECT_EQ(TerminfoString(*entry, 2), "\x1b[%p1%dm");
}

TEST(TerminfoEntryTest, LegacyNumbersAreSixteenBitsSigned) {
  TerminfoFile file = SmallFile();
  // 32767 is the largest value the 16-bit field holds as a positive number, and 0 is a real value
  // that must not be taken for an absent one.
  file.numbers = {32767, -2, -300, 0};
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(CompileTerminfo(file));
  ASSERT_TRUE(entry);
  EXPECT_EQ(TerminfoNumber(*entry, 0), 32767);
  EXPECT_EQ(TerminfoNumber(*entry, 1), -1);
  EXPECT_EQ(TerminfoNumber(*entry, 2), -1);
  EXPECT_EQ(TerminfoNumber(*entry, 3), 0);
}

TEST(TerminfoEntryTest, FilesLargerThanAnyEntryAreRefused) {
  TerminfoFile file = SmallFile();
  const std::size_t base = CompileTerminfo(file).size();
  // The trailer brings the file to exactly kMaxTerminfoFileSize, which is still accepted; the one
  // byte added below is what tips it over.
  file.trailer.assign(kMaxTerminfoFileSize - base, 'x');
  EXPECT_TRUE(ParseTerminfoEntry(CompileTerminfo(file)));
  file.trailer += 'x';
  EXPECT_FALSE(ParseTerminfoEntry(CompileTerminfo(file)));
}

// A damaged string offset loses that string only.
struct OffsetCase {
  const char* name;
  int offset;  // of string 0; the table is "\x1b[H\0" then string 2's
  // Nothing means the string is absent, which differs from an empty string that is present.
  std::optional<std::string> expected;
  friend void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }
};

class DamagedOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DamagedOffsetTest, LosesOnlyThatString) {
  const TerminfoFile file = SmallFile();
  std::string bytes = CompileTerminfo(file);
  // The first slot of the offsets belongs to string 0, so string 2's slot and the table itself
  // stay intact.
  PutShort(bytes, testing::TerminfoOffsetsAt(file), GetParam().offset);
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(bytes);
  ASSERT_TRUE(entry);
  EXPECT_EQ(TerminfoString(*entry, 0), GetParam().expected);
  EXPECT_EQ(TerminfoString(*entry, 2), "\x1b[%p1%dm");
  EXPECT_EQ(TerminfoNumber(*entry, 0), 80);
}

// Offsets count from the start of the table and may point into the middle of a string: 1 skips the
// escape byte and gives "[H". Offset 12 is string 2's NUL, a valid empty string, while 13 is the
// first position outside the table.
INSTANTIATE_TEST_SUITE_P(Offsets, DamagedOffsetTest,
                         ::testing::Values(OffsetCase{"cancelled", -2, std::nullopt},
                                           OffsetCase{"other_negative", -3, std::nullopt},
                                           OffsetCase{"most_negative", -32768, std::nullopt},
                                           OffsetCase{"into_the_middle", 1, "[H"},
                                           OffsetCase{"at_the_other_string", 4, "\x1b[%p1%dm"},
                                           // The table is 4 + 9 bytes long.
                                           OffsetCase{"at_the_last_nul", 12, ""},
                                           OffsetCase{"at_the_end", 13, std::nullopt},
                                           OffsetCase{"past_the_file", 32767, std::nullopt}),
                         [](const ::testing::TestParamInfo<OffsetCase>& info) {
                           // The case name becomes part of the test's name, so it must be unique
                           // and hold only letters, digits and underscores.
                           return info.param.name;
                         });

TEST(TerminfoEntryTest, AStringWithoutItsNulIsAbsent) {
  const TerminfoFile file = SmallFile();
  std::string bytes = CompileTerminfo(file);
  // The table's last byte, string 2's NUL, is overwritten; string 0 keeps its own.
  bytes.back() = 'm';
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(bytes);
  ASSERT_TRUE(entry);
  EXPECT_EQ(TerminfoString(*entry, 2), std::nullopt);
  EXPECT_EQ(TerminfoString(*entry, 0), "\x1b[H");
}

TEST(TerminfoEntryTest, AStringEndsAtTheTableNotInTheExtendedSection) {
  TerminfoFile file = SmallFile();
  // The explicit length keeps the trailing NUL, which is the one a search running past the table
  // would find.
  file.trailer = std::string("tail\0", 5);
  std::string bytes = CompileTerminfo(file);
  // Byte 12 of the table is string 2's NUL. With it gone, a reader bounded by the file instead of
  // the table would run on into the trailer and return the string with "mtail" added.
  bytes[testing::TerminfoTableAt(file) + 12] = 'm';
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(bytes);
  ASSERT_TRUE(entry);
  EXPECT_EQ(TerminfoString(*entry, 2), std::nullopt);
}

TEST(TerminfoEntryTest, NamesWithoutNulStopAtTheirSection) {
  const TerminfoFile file = SmallFile();
  std::string bytes = CompileTerminfo(file);
  // This is the NUL that closes the names, at byte 12 + 18 = 30. The section is 19 bytes long, so
  // the result is all 19 of them, and the flag byte with value 1 that follows must not be taken
  // in.
  bytes[12 + file.names.size()] = '|';
  const std::optional<TerminfoEntry> entry = ParseTerminfoEntry(bytes);
  ASSERT_TRUE(entry);
  EXPECT_EQ(TerminfoNames(*entry), "mirvak-small|small|");
}

}  // namespace
}  // namespace mirvak
