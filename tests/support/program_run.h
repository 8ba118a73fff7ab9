// A run of the program in a BBS laid out for one test: its options, the start
// of a run up to the input field, and the checks of a clean end and of a
// delivery.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_harness.h"
#include "support/bbs_directory.h"
#include "support/temp_directory.h"
#include "tools/bbs_tree.h"

namespace mirvak::e2e {

using testing::BbsTree;
using testing::BroadcastRecord;
using testing::ConfigRecord;
using testing::MakeBbsTree;
using testing::MessageFiles;
using testing::Roster;
using testing::TempDirectory;

// Text all over a terminal of that size, the cursor left in the middle, so
// that only a full clear and a cursor home leave it blank.
std::string PrefillText(int columns, int rows);

// 80x25, TERM=xterm-256color, LANG=C.UTF-8, in `directory`, prefilled.
RunOptions OptionsIn(const TempDirectory& directory, int columns = 80, int rows = 25);

// The run ended by itself with `exit_status`, the terminal's modes and
// attributes put back, and nothing on standard error but the line
// "mirvak: " `explained` when that is given (standard error is a pipe).
void ExpectCleanEnd(const Result& result, int exit_status = 0, std::string_view explained = {});

// What standard error holds after a run that ended on a failure whose text
// is `explained`: "mirvak: " `explained` LF.
std::string ExplanationLine(std::string_view explained);

// Whether `standard_error` is the failure report of `failure`, then the line
// of `explained`.
bool ReportIsFollowedBy(const std::string& standard_error, int failure, std::string_view explained);

// Whether the input field is drawn empty and the cursor waits at its start.
bool FieldIsWaiting(const TerminalScreen& screen);

// Starts the program and waits until `ready` holds for the screen and it sits
// waiting for keys; false (with the screen in a test failure) when it does
// not get there.
bool StartAtField(Session& session, const RunOptions& options,
                  const std::function<bool(const TerminalScreen&)>& ready = FieldIsWaiting);

// Nodes 1, 3 and 4 of the default tree each got exactly one record of
// `message`, and no other message file is there.
void ExpectSentToNodes134(const TempDirectory& directory, const std::string& message);

// A run in the default tree (four nodes, 1, 3 and 4 active) that waits in its
// input field.
class WaitingAtTheField : public ::testing::Test {
 protected:
  void SetUp() override;

  // Types `keys` and waits until the program has dealt with them.
  void TypeAndSettle(const std::string& keys);

  TempDirectory directory_;
  Session session_;
};

}  // namespace mirvak::e2e
