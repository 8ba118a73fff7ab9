// Expands terminfo's parameterised strings (terminfo(5), "Parameterized
// Strings"): the stack machine of %p, %{n}, %'c', %P/%g variables, the
// arithmetic, bit, comparison and logical operators, %i, the conditionals
// %? %t %e %; with else-if chains, and output through %%, %c, %s, %l and
// printf-style %[[:]flags][width[.precision]][doxXs].
//
// The strings come from terminfo files, which come from outside the program:
// the stack is bounded, arithmetic wraps instead of overflowing, division by
// zero gives 0, and anything malformed ends the expansion with false.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace mirvak {

// A parameter: a number, or a string for %s and %l.
struct TerminfoParameter {
  TerminfoParameter(int value = 0) : number(value) {}
  TerminfoParameter(std::string_view value) : text(value), is_text(true) {}
  int number = 0;
  std::string_view text;
  bool is_text = false;
};

// The static variables %PA..%PZ, which outlive one expansion; the dynamic
// ones (%Pa..%Pz) start at zero in each.
using TerminfoStatics = std::array<int, 26>;

// Appends the expansion of `format` with `parameters` (those not given are
// 0) to `out`. False, with `out` as it was, when the string is malformed: a
// %-code it does not know, an unfinished one, a stack that grows past its
// bound, or %s/%l on a number and number codes on a string. A string
// missing its closing %; ends the conditional at its end. Without `statics`
// the static variables start at zero.
bool ExpandTerminfo(std::string_view format, std::span<const TerminfoParameter> parameters,
                    std::string& out, TerminfoStatics* statics = nullptr);

}  // namespace mirvak
