/*
 * Answers capability queries from libtinfo's one global current terminal, so OracleLoad must
 * succeed before a lookup, and each load replaces the last.
 */
#include "console/tinfo_oracle.h"

#include <term.h>

namespace mirvak::testing {

bool OracleLoad(const char* term, bool& set_up) {
  OracleFree();
  int error = 0;
  set_up = setupterm(term, -1, &error) == 0;
  return cur_term != nullptr;
}

void OracleFree() {
  if (cur_term != nullptr) del_curterm(cur_term);
  // Leaves cur_term null, so that OracleLoad's closing test sees only what its own setupterm
  // loaded and not an earlier entry.
  set_curterm(nullptr);
}

bool OracleFlag(const char* name) {
  return tigetflag(name) == 1;
}

int OracleNumber(const char* name) {
  const int value = tigetnum(name);
  return value >= 0 ? value : -1;
}

std::optional<std::string> OracleString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> OracleExpand(const std::string& format, int first, int second) {
  const char* value = tiparm(format.c_str(), first, second);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace mirvak::testing
