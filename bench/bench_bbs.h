// The BBS the benchmarks run in, laid out with the BBS tree builder
// (tools/bbs_tree.h): every node of the roster active, no message file yet
// (as after the BBS has shown and removed the last ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mirvak::bench {

// Makes DIR/mirvak.cfg, DIR/RENEGADE.DAT naming DIR/data/ and
// DIR/data/MULTNODE.DAT with `nodes` active records, and removes the message
// files of an earlier run. False (with the reason on standard error) when
// DIR is too long a path for DataPath or a file cannot be written.
bool MakeBbs(const std::string& dir, int nodes);

// Removes every DIR/data/MESSAGE.<n>, so that each run starts alike.
void RemoveMessageFiles(const std::string& dir);

// The record every active node receives for `message` from the tree above:
// the length byte and the characters.
std::string BroadcastRecord(const std::string& message);

// How many of MESSAGE.1 .. MESSAGE.<nodes> hold exactly `record`.
int NodesHolding(const std::string& dir, int nodes, const std::string& record);

// Gives every node's message file `size` bytes (sparse: no disk is used).
void PrefillMessageFiles(const std::string& dir, int nodes, std::uintmax_t size);

// The nodes whose message file is `size` bytes followed by exactly `record`.
int NodesHoldingAfter(const std::string& dir, int nodes, std::uintmax_t size,
                      const std::string& record);

// Sets DIR/data/MULTNODE.DAT to `records` records with ftruncate: the active
// ones stay, any beyond them are zero (sparse: no disk is used). False, with
// the reason on standard error, when it cannot.
bool ResizeRoster(const std::string& dir, std::size_t records);

// The same BBS laid out as a DOS emulator keeps it: DIR/drive_c/rg is the
// main folder (the host folder of C:\RG), the data folder is
// DIR/drive_c/rg/DATA and RENEGADE.DAT names it C:\RG\DATA\ as the BBS does.
// The main folder is returned (empty, with the reason on standard error, when
// a file cannot be written).
std::string MakeEmulatorBbs(const std::string& dir, int nodes);

// Removes the emulator BBS's message files and gives every odd node an empty
// one in lower case (message.1, message.3, ...), as another tool made them:
// half the nodes' files are then found by case, the others created.
void PrepareEmulatorMessageFiles(const std::string& dir, int nodes);

// How many nodes hold exactly `record` in the file the BBS reads: message.<n>
// for the odd nodes, with no MESSAGE.<n> beside it, and MESSAGE.<n> for the
// even ones.
int EmulatorNodesHolding(const std::string& dir, int nodes, const std::string& record);

}  // namespace mirvak::bench
