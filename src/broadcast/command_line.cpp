/*
 * Turns the argument words into one Command in a single pass from left to right. Options set its
 * fields as they are met; the index where that loop stops marks the start of the message, and the
 * words from there on are joined into it. A wrong option returns at once with a fresh Command that
 * carries the error, so options read earlier, even -h, are dropped.
 */
#include "broadcast/command_line.h"

#include <algorithm>
#include <charconv>

namespace mirvak {
namespace {

Command UsageError(std::string error) {
  Command command;
  command.kind = Command::Kind::kUsageError;
  command.error = std::move(error);
  return command;
}

// A node number: 1 to 255 in decimal digits alone.
std::optional<std::uint8_t> NodeNumber(std::string_view word) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars stops at the first character that is no digit, so the end check refuses 12x; 007
  // passes as 7. The range must be checked before the cast, which would turn 256 into 0.
  if (word.empty() || error != std::errc() || end != word.data() + word.size() || value < 1 ||
      value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

void AddNode(Command& command, std::uint8_t node) {
  if (std::find(command.nodes.begin(), command.nodes.end(), node) == command.nodes.end()) {
    command.nodes.push_back(node);
  }
}

// -h or -V decides the run only when no earlier one did.
void Answer(Command& command, Command::Kind kind) {
  if (command.kind == Command::Kind::kBroadcast) command.kind = kind;
}

std::string Quoted(std::string_view word) {
  return "'" + std::string(word) + "'";
}

}  // namespace

Command ParseCommandLine(const std::vector<std::string_view>& arguments) {
  Command command;
  std::size_t at = 0;
  for (; at < arguments.size(); ++at) {
    const std::string_view word = arguments[at];
    if (word == "--") {
      // Steps over the -- itself: -- -n gives the message -n.
      ++at;
      break;
    }
    if (word.size() < 2 || word[0] != '-') break;  // the message begins
    if (word.starts_with("--")) {
      const std::size_t equals = word.find('=');
      const std::string_view name = word.substr(0, equals);
      if (name == "--node") {
        std::string_view value;
        if (equals != std::string_view::npos) {
          value = word.substr(equals + 1);
        } else if (at + 1 < arguments.size()) {
          // Takes the next word whatever it looks like: --node --help is a bad node number, not a
          // call for help.
          value = arguments[++at];
        } else {
          return UsageError("option '--node' needs a node number");
        }
        const std::optional<std::uint8_t> node = NodeNumber(value);
        if (!node) return UsageError("no node number from 1 to 255: " + Quoted(value));
        AddNode(command, *node);
        continue;
      }
      // The tests below compare the whole word, so without this --help=x would be reported as an
      // unknown option.
      if (equals != std::string_view::npos &&
          (name == "--dry-run" || name == "--help" || name == "--version")) {
        return UsageError("option " + Quoted(name) + " takes no value");
      }
      if (word == "--dry-run") {
        command.dry_run = true;
      } else if (word == "--help") {
        Answer(command, Command::Kind::kHelp);
      } else if (word == "--version") {
        Answer(command, Command::Kind::kVersion);
      } else {
        return UsageError("unknown option " + Quoted(name));
      }
      continue;
    }
    for (const char letter : word.substr(1)) {
      switch (letter) {
        case 'n':
          command.dry_run = true;
          break;
        case 'h':
          Answer(command, Command::Kind::kHelp);
          break;
        case 'V':
          Answer(command, Command::Kind::kVersion);
          break;
        default:
          return UsageError("unknown option " + Quoted(std::string("-") + letter));
      }
    }
  }
  // With no words left the message stays unset, while a single empty word gives one that is set
  // but empty.
  if (at < arguments.size()) {
    std::string message;
    // One blank between words, empty words too.
    for (; at < arguments.size(); ++at) {
      message.append(arguments[at]);
      if (at + 1 < arguments.size()) message.push_back(' ');
    }
    command.message = std::move(message);
  }
  return command;
}

}  // namespace mirvak
