#include "broadcast/driver.h"

#include <cstdint>
#include <utility>

#include "broadcast/bbs_files.h"
#include "broadcast/broadcast_run.h"
#include "broadcast/delivery.h"
#include "broadcast/screen_texts.h"
#include "broadcast/tool_config.h"
#include "console/console.h"
#include "console/input_field.h"
#include "console/pipe_writer.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"

namespace mirvak {
namespace {

void WritePipedLine(std::string_view text) {
  WritePiped(ShortString(text));
  WriteChecked(kLineEnd);
}

void ShowNotFoundScreen() {
  ClearScreen();
  WritePipedLine(kBanner);
  WritePipedLine(kRuleLine);
  WritePipedLine(kNotFoundLine);
}

void DrawBroadcastScreen(BroadcastRun& run, std::uint8_t active_nodes) {
  WritePipedLine(kBanner);
  WritePipedLine(kRuleLine);

  WritePiped(ShortString(kActiveNodesStart));
  WriteChecked(std::int32_t{active_nodes});
  WritePiped(ShortString(kActiveNodesOf));
  // Taken only now, with " of " already on the screen.
  WriteChecked(static_cast<std::int32_t>(RosterSize(run)));
  WritePipedLine(kActiveNodesEnd);

  ShortString prompt(kPromptStart);
  prompt.Append(run.SenderName);
  prompt.Append(kPromptEnd);
  WritePiped(prompt);
  WriteChecked(kLineEnd);

  WriteChecked(kLineEnd);
  WritePipedLine(kHintLine);
  WritePipedLine(kBoxTop);
  WritePipedLine(kBoxBottom);
  WriteChecked(kLineEnd);
}

}  // namespace

int RunBroadcast(const Command& command) {
  BroadcastRun run;
  run.command = command;
  ClearScreen();
  LoadToolConfig(run);

  // A BBS file that cannot be opened ends the run with its screen and the
  // failure number of the open: the run has sent to nobody.
  if (Failure failure = LoadBbsConfig(run); failure.number != 0) {
    ShowNotFoundScreen();
    ExplainAtEnd(std::move(failure.what));
    return failure.number;
  }
  if (Failure failure = OpenNodeRoster(run); failure.number != 0) {
    ExplainAtEnd(std::move(failure.what));
    return failure.number;
  }

  ClearScreen();
  DrawBroadcastScreen(run, CountActiveNodes(run));

  MoveCursor(kFieldColumn, kFieldRow);
  WritePiped(ShortString(kFieldColour));
  run.MessageText = ReadMessageField(kFieldLength, kFieldColumn, kFieldRow, kFieldInputColour,
                                     kFieldFillColour, kFieldFillCharacter);
  if (run.MessageText.empty()) return NothingSentStatus(KeysFromTerminal());

  WriteChecked(kLineEnd);
  WritePipedLine(kConfirmation);
  // The confirmation shows while the walk goes on.
  ShowDrawn();
  CheckFailure();
  return SendBroadcast(run);
}

}  // namespace mirvak
