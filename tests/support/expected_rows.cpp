/*
 * Spells out each expected screen row as coloured runs, and joins the single rows into the whole
 * broadcast screen. The texts are literals, with the node counts, the sender's name and the typed
 * text passed in.
 */
#include "support/expected_rows.h"

#include <algorithm>
#include <cstddef>

namespace mirvak::testing {

Runs BannerRow() {
  return {
      {" %% ", 8}, {"Mirvak/2 ", 15}, {"1.11\xE1", 13}, {" os/2 ", 11},
      {"-", 8},    {"-", 3},          {"-", 11},        {"one line to every active node    ", 7},
      {"%%", 8}};
}

Runs RuleRow() {
  return {{std::string(78, '\xC4'), 8}};
}

Runs NotFoundRow() {
  return {{"RENEGADE.DAT ", 4}, {"not found. Read the dam docs.", 15}};
}

Runs ActiveNodesRow(const std::string& active, const std::string& total) {
  return {{"-", 8},     {"-", 3},    {"< ", 11},  {"Active nodes : ", 3},
          {active, 11}, {" of ", 3}, {total, 11}, {" node(s)", 3}};
}

Runs PromptRow(const Runs& name) {
  Runs prompt = {{"-", 8}, {"-", 3}, {"< ", 11}, {"Enter broadcast message ", 3}};
  prompt.insert(prompt.end(), name.begin(), name.end());
  return prompt;
}

Runs PipeCodesRow() {
  return {{"   Pipe & Carrots codes can be used.", 11}};
}

Runs BoxTopRow() {
  return {{"\xDA\xC4 Enter Message ", 9}};
}

// The fill makes up what `typed` leaves of 65 cells: 3 characters leave 62. The min keeps the
// unsigned subtraction from wrapping when `typed` is longer, which then gets no fill.
Runs FieldRow(const std::string& typed) {
  constexpr std::size_t kFieldLength = 65;
  return {{"\xC0> ", 9},
          {"(", 3},
          {typed, 11},
          {std::string(kFieldLength - std::min(typed.size(), kFieldLength), '\xF9'), 3},
          {")", 3}};
}

Runs ConfirmationRow() {
  return {{"(", 1}, {"Message sent", 9}, {")", 1}};
}

// The index is the screen row less one; the empty entries are the blank rows 5 and 9.
std::vector<Runs> BroadcastScreenRows(const Runs& name) {
  return {BannerRow(),     RuleRow(),    ActiveNodesRow("3", "4"),
          PromptRow(name), {},           PipeCodesRow(),
          BoxTopRow(),     FieldRow(""), {}};
}

}  // namespace mirvak::testing
