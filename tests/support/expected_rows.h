// The rows of the program's screens as the BBS's caller sees them: runs of
// code page 437 text, each in one PC colour on black. Written from the screens
// themselves, not from the program's texts, so that a wrong text shows; the
// unit tests check them against the screen model, the end-to-end tests
// against a terminal.
#pragma once

#include <string>
#include <vector>

namespace mirvak::testing {

// Text in one PC foreground colour (0 to 15) on black: the screen model's
// attribute byte of each of its cells.
struct Run {
  std::string text;
  int colour;
};
using Runs = std::vector<Run>;

// The rows both screens start with.
Runs BannerRow();
Runs RuleRow();

// Row 3 of the not-found screen (no RENEGADE.DAT).
Runs NotFoundRow();

// Row 3 of the broadcast screen: `active` of `total` nodes.
Runs ActiveNodesRow(const std::string& active, const std::string& total);
// The prompt, with the sender's name as shown (and the ". " after it) as `name`.
Runs PromptRow(const Runs& name);
Runs PipeCodesRow();
Runs BoxTopRow();
// The input field with `typed` in it and the field's fill after it.
Runs FieldRow(const std::string& typed);
// The row under the field after a message was sent.
Runs ConfirmationRow();

// Rows 1 to 9 of the broadcast screen for a roster of 4 records, 3 of them
// active, with the sender's name as `name` and the field empty.
std::vector<Runs> BroadcastScreenRows(const Runs& name = {{"Sysop. ", 15}});

}  // namespace mirvak::testing
