// A BBS laid out in a scratch directory for one run of the program, the
// record it should deliver, and the start of a run up to the input field.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "e2e/pty_harness.h"
#include "e2e/temp_directory.h"

namespace mirvak::e2e {

// The data folder every tree uses, relative to the program's directory.
inline constexpr char kDataFolder[] = "data/";

struct BbsTree {
  std::string sender_name = "Sysop";
  std::string sender_prefix = "[SO]";
  // One roster record per entry: its active marker.
  std::vector<unsigned> markers = {1, 0, 1, 1};
};

// A RENEGADE.DAT of `size` bytes (one whole record by default) naming
// `data_path` as the data folder.
std::string ConfigFile(const std::string& data_path, std::size_t size = 9471);
// A MULTNODE.DAT with one 198-byte record per marker.
std::string RosterFile(const std::vector<unsigned>& markers);

// mirvak.cfg, RENEGADE.DAT and data/MULTNODE.DAT (data/ may exist already,
// with files for the test); false (with a test failure) when one cannot be
// written.
bool MakeBbsTree(const TempDirectory& directory, const BbsTree& tree = {});

// One whole record as a message file holds it: the length byte and the text,
// cut to 255 characters.
std::string BroadcastRecord(const std::string& prefix, const std::string& name,
                            const std::string& message);

// The names of the MESSAGE.* files in the data folder, sorted.
std::vector<std::string> MessageFiles(const TempDirectory& directory);

// Text all over a terminal of that size, the cursor left in the middle, so
// that only a full clear and a cursor home leave it blank.
std::string PrefillText(int columns, int rows);

// 80x25, TERM=xterm-256color, LANG=C.UTF-8, in `directory`, prefilled.
RunOptions OptionsIn(const TempDirectory& directory, int columns = 80, int rows = 25);

// The run ended by itself with status 0, nothing on standard error, the
// terminal's modes and attributes put back.
void ExpectCleanEnd(const Result& result);

// Whether the input field is drawn empty and the cursor waits at its start.
bool FieldIsWaiting(const TerminalScreen& screen);

// Starts the program and waits until `ready` holds for the screen and it sits
// waiting for keys; false (with the screen in a test failure) when it does
// not get there.
bool StartAtField(Session& session, const RunOptions& options,
                  const std::function<bool(const TerminalScreen&)>& ready = FieldIsWaiting);

}  // namespace mirvak::e2e
