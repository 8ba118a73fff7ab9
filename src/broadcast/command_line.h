// The command line, as a sysop used to wall(1) gives it (the options: README
// and kUsage in main.cpp). The first word that is no option ends the options:
// it and every word after it are the message, joined by single blanks. Short
// options may stand together (-nV); --node takes its number as the next word
// or after `=`. A lone `-` is a word of the message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvak {

struct Command {
  enum class Kind : std::uint8_t {
    kBroadcast,  // a run, with the options below
    kHelp,       // the first of -h and -V among the options decides
    kVersion,
    kUsageError,  // `error` says what is wrong
  };
  Kind kind = Kind::kBroadcast;
  bool dry_run = false;
  std::vector<std::uint8_t> nodes;     // --node's, in order, each once; empty: every node
  std::optional<std::string> message;  // the words after the options, if any
  std::string error;                   // of kUsageError, for the user
};

// The command of `arguments` (argv without the program's name). Pure.
Command ParseCommandLine(const std::vector<std::string_view>& arguments);

}  // namespace mirvak
