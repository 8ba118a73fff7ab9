// Finds a terminal's compiled terminfo entry in the places terminfo(5)
// names, in its order: $TERMINFO, $HOME/.terminfo, each directory of
// $TERMINFO_DIRS (an empty element standing for the default directory), then
// the system directories. In each directory the entry is x/xterm or, as
// on file systems that ignore case, 78/xterm. The first valid entry wins;
// a file that is missing, unreadable, too large or no entry is passed over.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "console/terminfo_entry.h"

namespace mirvak {

// Where this system's ncurses-base and ncurses-term install their entries
// (`infocmp -D`); /etc/terminfo is the default directory.
inline constexpr const char* kSystemTerminfoDirectories[] = {"/etc/terminfo", "/lib/terminfo",
                                                             "/usr/share/terminfo"};

struct TerminfoSearch {
  // The environment's values; null (or empty) when unset.
  const char* terminfo = nullptr;
  const char* home = nullptr;
  const char* terminfo_dirs = nullptr;
  // What an empty element of terminfo_dirs means, and the last places.
  const char* default_directory = kSystemTerminfoDirectories[0];
  std::span<const char* const> system_directories = kSystemTerminfoDirectories;
};

// From the process's environment; without it for a set-user-ID or
// set-group-ID run, where the environment belongs to someone else.
TerminfoSearch TerminfoSearchOfProcess();

// TERM comes from outside the program: only a plain file name may be looked
// up, never one that leads elsewhere ("../x", "x/y", "..") or is too long
// to be a file name.
bool IsTerminalNameSafe(std::string_view term);

// Nothing for an unsafe name or when no directory holds a valid entry.
std::optional<TerminfoEntry> FindTerminfoEntry(std::string_view term, const TerminfoSearch& search);

}  // namespace mirvak
