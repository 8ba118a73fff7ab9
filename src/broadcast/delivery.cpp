#include "broadcast/delivery.h"

#include <array>
#include <string_view>

#include "broadcast/bbs_files.h"
#include "broadcast/program_state.h"
#include "console/console.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"
#include "runtime/record_file.h"

namespace mirvak {
namespace {

constexpr char kBell[] = "\x07";
constexpr char kHeader[] = "|15Mirvak/2 |131.11\xE1%lf";
constexpr char kSeparator[] = " :%LF|10*|15 ";
constexpr char kTrailer[] = "%LF";

// One file object serves every delivery, named anew for each node.
RecordFile message_file;

[[noreturn]] void ReportUnableToModify(std::uint8_t node) {
  ShortString line("Unable to Modify MESSAGE.");
  line.Append(IntToText(node));
  line.Append("!!");
  WriteText(line);
  WriteLineEnd();
  CheckFailure();
  EndRun(0);
}

// DataPath + "MESSAGE.", cut at 255 characters.
ShortString MessageFilePrefix() {
  ShortString prefix = DataPath();
  prefix.Append("MESSAGE.");
  return prefix;
}

// The decimal digits of a node number, as the end of its message file's name.
struct NodeDigits {
  char digits[3];
  std::uint8_t count;
  std::string_view view() const { return {digits, count}; }
};

constexpr NodeDigits DigitsOf(std::uint8_t node) {
  NodeDigits text{};
  if (node >= 100) text.digits[text.count++] = static_cast<char>('0' + node / 100);
  if (node >= 10) text.digits[text.count++] = static_cast<char>('0' + node / 10 % 10);
  text.digits[text.count++] = static_cast<char>('0' + node % 10);
  return text;
}

// Every node number's digits, made when the program is built rather than at
// each delivery.
constexpr auto kNodeDigits = [] {
  std::array<NodeDigits, 256> table{};
  for (std::size_t node = 0; node < table.size(); ++node) {
    table[node] = DigitsOf(static_cast<std::uint8_t>(node));
  }
  return table;
}();

// What every delivery of one broadcast shares, made once: the record in its
// stored form, and the length of the message file's name up to the node
// number, which each delivery puts after it in place.
struct Delivery {
  unsigned char record[kShortStringCapacity + 1];
  std::size_t record_length;
  std::size_t prefix_length;
};

// Appends the broadcast record to the node's message file, creating the
// file when it does not exist; one that can be neither opened nor created
// ends the run with the "Unable to Modify" line and exit code 0. Inlined
// into the walk: it runs for every active node.
[[gnu::always_inline]] inline void DeliverToNode(std::uint8_t node, const Delivery& delivery) {
  RenameRecordFileEnd(message_file, delivery.prefix_length, kNodeDigits[node].view());
  // One open serves both ways in: creating never truncates, so an existing
  // file is opened as it is, and a missing one is made.
  CreateRecordFile(message_file, 1);
  if (TakeFailure() != 0) ReportUnableToModify(node);
  AppendBytes(message_file, delivery.record, delivery.record_length);
  if (IsFailurePending()) [[unlikely]]
    CheckFailure();
  CloseRecordFile(message_file);
  if (IsFailurePending()) [[unlikely]]
    CheckFailure();
}

}  // namespace

ShortString IntToText(std::int16_t value) {
  char text[6];  // "-32768"
  std::size_t start = sizeof text;
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  do {
    text[--start] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) text[--start] = '-';
  return ShortString(std::string_view(text + start, sizeof text - start));
}

void ComposeBroadcast() {
  ShortString working(kHeader);
  working.Append(SenderPrefix);
  working.Append(' ');
  working.Append(SenderName);
  working.Append(kSeparator);
  working.Append(MessageText);
  BroadcastText = working;

  working = ShortString(kBell);
  working.Append(BroadcastText);
  working.Append(kTrailer);
  BroadcastText = working;
}

ShortString MessageFileName(std::uint8_t node) {
  ShortString name = MessageFilePrefix();
  name.Append(kNodeDigits[node].view());
  return name;
}

void SendBroadcast() {
  ComposeBroadcast();
  Delivery delivery;
  BroadcastText.StoreTo(delivery.record);
  delivery.record_length = BroadcastText.length() + 1;
  const ShortString prefix = MessageFilePrefix();
  delivery.prefix_length = prefix.length();
  AssignRecordFile(message_file, prefix);
  message_file.append = true;
  for (std::uint64_t index = 0;; ++index) {
    SeekRecord(NodeRoster, index);
    // Where the pass's end test stands: a read that failed in the pass before
    // is reported here.
    if (IsFailurePending()) [[unlikely]]
      CheckFailure();
    // The end test is the read, of the marker alone. A failed read stays
    // pending, and its pass delivers nothing.
    if (!ReadRecordStartUnlessAtEnd(NodeRoster, NodeRecord.data(), kActiveMarkerSize)) {
      CheckFailure();
      return;
    }
    if (IsFailurePending()) continue;
    // Every delivery ends with nothing pending (a failure ends the run).
    const auto deliver_if_active = [&](std::uint64_t at, std::uint16_t marker) {
      if (at >= kMaxNodes || marker == 0) return;
      DeliverToNode(static_cast<std::uint8_t>(at + 1), delivery);
    };
    deliver_if_active(index, ActiveMarker());
    // The records read ahead with this one, taken from there.
    index = TakeHeldRosterRecords(index + 1, deliver_if_active) - 1;
  }
}

}  // namespace mirvak
