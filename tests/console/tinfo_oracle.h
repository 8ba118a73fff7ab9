// libtinfo's readings of a terminfo entry, which the program's own reader
// is compared with. Only the tests link libtinfo; <term.h> stays inside
// tinfo_oracle.cpp, whose macros (bell, lines, ...) clash with ordinary names.
#pragma once

#include <optional>
#include <string>

namespace mirvak::testing {

// Loads `term` as libtinfo's current terminal. False when it finds no entry
// or refuses one so that nothing is loaded; `set_up` tells whether its setup
// succeeded, which it does not for generic and hard-copy terminals even when
// it loads them.
bool OracleLoad(const char* term, bool& set_up);
void OracleFree();
bool OracleFlag(const char* name);
int OracleNumber(const char* name);  // -1 when absent
std::optional<std::string> OracleString(const char* name);
// tiparm of `format` with two numbers; nothing when it gives null.
std::optional<std::string> OracleExpand(const std::string& format, int first, int second);

}  // namespace mirvak::testing
