/*
 * Lays out the folder a run works in, brings the program to its input field and checks how it
 * ends. MakeBbsTree writes the files, taking the binary ones from ConfigFile and RosterFile, and
 * must come before StartAtField, which uses the options made for the same directory.
 * BroadcastRecord and MessageFiles then supply the expected bytes and the names found.
 */
#include "e2e/bbs_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/screen_rows.h"

namespace mirvak::e2e {

namespace {

constexpr std::size_t kDataPathOffset = 5908;
constexpr std::size_t kNodeRecordSize = 198;
constexpr char kFieldFill[] = "\u2219";  // what code page 437's 0xF9 looks like
constexpr int kFieldLength = 65;

}  // namespace

std::string ConfigFile(const std::string& data_path, std::size_t size) {
  // Sized for the path first and cut to `size` last, so a short `size` gives a truncated file and
  // not a write past the end. With "data/" and 5910, the buffer is 5914 bytes and the cut keeps
  // the length 5 and the 'd'.
  std::string record(std::max(size, kDataPathOffset + 1 + data_path.size()), '\0');
  record[kDataPathOffset] = static_cast<char>(data_path.size());
  record.replace(kDataPathOffset + 1, data_path.size(), data_path);
  record.resize(size);
  return record;
}

std::string RosterFile(const std::vector<unsigned>& markers) {
  std::string roster;
  for (const unsigned marker : markers) {
    std::string record(kNodeRecordSize, '\0');
    // The marker is stored low byte first: 258 becomes 02 01. The rest of the record stays zero.
    record[0] = static_cast<char>(marker & 0xFF);
    record[1] = static_cast<char>(marker >> 8);
    roster += record;
  }
  return roster;
}

bool MakeBbsTree(const TempDirectory& directory, const BbsTree& tree) {
  return directory.WriteFile("mirvak.cfg",
                             tree.sender_name + "\r\n" + tree.sender_prefix + "\r\n") &&
         directory.WriteFile("RENEGADE.DAT", ConfigFile(kDataFolder)) &&
         (std::filesystem::is_directory(directory.PathOf("data")) ||
          directory.MakeDirectory("data")) &&
         directory.WriteFile("data/MULTNODE.DAT", RosterFile(tree.markers));
}

std::string BroadcastRecord(const std::string& prefix, const std::string& name,
                            const std::string& message) {
  std::string text =
      "\x07|15Mirvak/2 |131.11\xE1%lf" + prefix + " " + name + " :%LF|10*|15 " + message + "%LF";
  // Keeps the length within its one byte: the longest record is 256 bytes, and a cut text loses
  // its closing %LF.
  if (text.size() > 255) text.resize(255);
  return static_cast<char>(text.size()) + text;
}

std::vector<std::string> MessageFiles(const TempDirectory& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a missing folder gives an empty list and no exception.
  for (const auto& entry :
       std::filesystem::directory_iterator(directory.PathOf(kDataFolder), error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("MESSAGE.")) names.push_back(name);
  }
  // Directory order is unspecified. This is plain string order, so MESSAGE.10 comes before
  // MESSAGE.2.
  std::sort(names.begin(), names.end());
  return names;
}

std::string PrefillText(int columns, int rows) {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    // Each row starts one letter later than the row above, 'C' then 'D', so a shifted or scrolled
    // screen differs from the original.
    for (int c = 1; c <= columns; ++c) out += static_cast<char>('A' + (r + c) % 26);
    // A line end after the last row would scroll the first one away.
    if (r < rows) out += "\r\n";
  }
  return out + "\x1b[13;40H";
}

RunOptions OptionsIn(const TempDirectory& directory, int columns, int rows) {
  RunOptions options;
  options.working_directory = directory.path();
  options.columns = columns;
  options.rows = rows;
  options.prefill = PrefillText(columns, rows);
  return options;
}

void ExpectCleanEnd(const Result& result) {
  EXPECT_TRUE(result.exited && result.exit_status == 0) << DescribeEnd(result);
  EXPECT_EQ(result.standard_error, "") << Printable(result.standard_error);
  EXPECT_TRUE(result.modes_restored) << result.modes_difference;
  EXPECT_TRUE(AttributesResetAtTheEnd(result.output_bytes));
}

bool FieldIsWaiting(const TerminalScreen& screen) {
  std::string fill;
  for (int i = 0; i < kFieldLength; ++i) fill += kFieldFill;
  const CursorPosition cursor = screen.Cursor();
  // Both sides are UTF-8, three bytes for each fill character, while the length passed to TextAt
  // counts cells.
  return screen.TextAt(8, 5, kFieldLength) == fill && cursor.column == 5 && cursor.row == 8;
}

bool StartAtField(Session& session, const RunOptions& options,
                  const std::function<bool(const TerminalScreen&)>& ready) {
  if (!session.Start(options)) return false;
  // `ready` is awaited first, since a program can also be idle before it has drawn its field.
  if (!session.WaitUntil(ready) || !session.WaitUntilIdle()) {
    ADD_FAILURE() << "the program does not wait in its input field\n" << session.Dump();
    return false;
  }
  return true;
}

}  // namespace mirvak::e2e
