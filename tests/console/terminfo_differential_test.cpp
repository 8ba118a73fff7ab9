// The program's terminfo reader against libtinfo's, over every entry
// installed on this machine: for each capability the program uses, the
// value and, for the parameterised ones, their expansions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/terminfo_entry.h"
#include "console/terminfo_parameters.h"
#include "console/terminfo_search.h"
#include "console/tinfo_oracle.h"
#include "support/temp_directory.h"

namespace mirvak {
namespace {

struct Capability {
  const char* name;
  int index;
};

constexpr Capability kFlags[] = {{"am", terminfo::kAutoRightMargin},
                                 {"xenl", terminfo::kEatNewlineGlitch},
                                 {"gn", terminfo::kGenericType},
                                 {"hc", terminfo::kHardCopy},
                                 {"bce", terminfo::kBackColorErase}};
constexpr Capability kStrings[] = {{"bel", terminfo::kBell},
                                   {"clear", terminfo::kClearScreen},
                                   {"cup", terminfo::kCursorAddress},
                                   {"blink", terminfo::kEnterBlinkMode},
                                   {"bold", terminfo::kEnterBoldMode},
                                   {"sgr0", terminfo::kExitAttributeMode},
                                   {"ind", terminfo::kScrollForward},
                                   {"setaf", terminfo::kSetAForeground},
                                   {"setab", terminfo::kSetABackground}};

// The parameters each expanded capability is tried with: rows and columns
// of small and large screens; colour indexes of every kind.
struct Expansion {
  const char* name;
  int index;
  std::vector<std::pair<int, int>> parameters;
};

const Expansion kExpansions[] = {
    {"cup", terminfo::kCursorAddress, {{0, 0}, {2, 4}, {9, 10}, {23, 79}, {99, 255}, {254, 3}}},
    {"setaf", terminfo::kSetAForeground, {{0, 0}, {1, 0}, {7, 0}, {8, 0}, {15, 0}, {255, 0}}},
    {"setab", terminfo::kSetABackground, {{0, 0}, {4, 0}, {7, 0}, {9, 0}, {16, 0}, {255, 0}}},
};

// The names of every entry under the system directories.
std::set<std::string> InstalledNames() {
  std::set<std::string> names;
  for (const char* directory : kSystemTerminfoDirectories) {
    std::error_code error;
    for (const auto& subdirectory : std::filesystem::directory_iterator(directory, error)) {
      if (!subdirectory.is_directory()) continue;
      for (const auto& file : std::filesystem::directory_iterator(subdirectory.path(), error)) {
        names.insert(file.path().filename().string());
      }
    }
  }
  return names;
}

// tiparm gives a C string, which a %c of 256, 512, ... ends: the byte that
// would be a NUL, which ours sends as 0200 (read as 0 by terminals that take
// seven bits), and all after it are lost there. Elsewhere the two agree.
bool SameExpansion(const std::optional<std::string>& ours,
                   const std::optional<std::string>& oracle) {
  if (ours == oracle) return true;
  if (!ours || !oracle || ours->size() <= oracle->size()) return false;
  return ours->compare(0, oracle->size(), *oracle) == 0 && (*ours)[oracle->size()] == '\x80';
}

std::string Shown(const std::optional<std::string>& value) {
  return value ? ::testing::PrintToString(*value) : "(absent)";
}

// Keeps the environment that decides where libtinfo looks, and sets it to
// the system directories only.
class SystemSearchOnly {
 public:
  SystemSearchOnly() {
    for (const char* name : {"TERMINFO", "TERMINFO_DIRS", "HOME"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name,
                          value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    setenv("HOME", home_.path().c_str(), 1);
  }
  ~SystemSearchOnly() {
    testing::OracleFree();
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  testing::TempDirectory home_{testing::CurrentDirectory::kEnter};  // without a .terminfo
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// What differs for one entry; empty when nothing does.
std::vector<std::string> Differences(const std::string& name) {
  std::vector<std::string> differences;
  const auto differ = [&](std::string what) { differences.push_back(name + ": " + what); };
  bool set_up = false;
  const bool loaded = testing::OracleLoad(name.c_str(), set_up);
  const std::optional<TerminfoEntry> entry = FindTerminfoEntry(name, TerminfoSearch{});
  if (!loaded) {
    // libtinfo drops a generic entry that has no cursor addressing.
    if (entry && !TerminfoFlag(*entry, terminfo::kGenericType)) differ("libtinfo finds none");
    return differences;
  }
  if (!entry) {
    differ("ours finds none");
    return differences;
  }
  // Its setup refuses exactly the entries the program falls back for.
  if (set_up != (!TerminfoFlag(*entry, terminfo::kGenericType) &&
                 !TerminfoFlag(*entry, terminfo::kHardCopy))) {
    differ(std::string("libtinfo's setup ") + (set_up ? "takes" : "refuses") + " it");
  }
  for (const auto& [flag, index] : kFlags) {
    if (TerminfoFlag(*entry, index) != testing::OracleFlag(flag)) differ(flag);
  }
  const int colours = TerminfoNumber(*entry, terminfo::kMaxColors);
  const int oracle_colours = testing::OracleNumber("colors");
  if (colours != oracle_colours) {
    differ("colors " + std::to_string(colours) + " vs " + std::to_string(oracle_colours));
  }
  for (const auto& [string, index] : kStrings) {
    const std::optional<std::string_view> view = TerminfoString(*entry, index);
    const std::optional<std::string> ours =
        view ? std::optional<std::string>(std::string(*view)) : std::nullopt;
    const std::optional<std::string> oracle = testing::OracleString(string);
    if (ours != oracle) differ(std::string(string) + " " + Shown(ours) + " vs " + Shown(oracle));
  }
  for (const Expansion& expansion : kExpansions) {
    const std::optional<std::string_view> format = TerminfoString(*entry, expansion.index);
    if (!format) continue;
    // tiparm takes the parameters of %s and %l as strings: it cannot be
    // given numbers for them.
    if (format->find("%s") != std::string_view::npos ||
        format->find("%l") != std::string_view::npos) {
      continue;
    }
    for (const auto& [first, second] : expansion.parameters) {
      const TerminfoParameter parameters[] = {first, second};
      std::string out;
      const std::optional<std::string> ours =
          ExpandTerminfo(*format, parameters, out) ? std::optional<std::string>(out) : std::nullopt;
      const std::optional<std::string> oracle =
          testing::OracleExpand(std::string(*format), first, second);
      if (!SameExpansion(ours, oracle)) {
        std::ostringstream what;
        what << expansion.name << "(" << first << "," << second << ") " << Shown(ours) << " vs "
             << Shown(oracle);
        differ(what.str());
      }
    }
  }
  return differences;
}

TEST(TerminfoDifferentialTest, EveryInstalledEntryReadsAsLibtinfoReadsIt) {
  const SystemSearchOnly environment;
  const std::set<std::string> names = InstalledNames();
  ASSERT_FALSE(names.empty()) << "no terminfo entries installed";
  std::vector<std::string> differences;
  for (const std::string& name : names) {
    for (std::string& difference : Differences(name)) differences.push_back(std::move(difference));
  }
  std::string shown;
  for (std::size_t i = 0; i < differences.size() && i < 40; ++i) shown += differences[i] + "\n";
  EXPECT_TRUE(differences.empty())
      << differences.size() << " differences over " << names.size() << " entries, the first:\n"
      << shown;
}

}  // namespace
}  // namespace mirvak
