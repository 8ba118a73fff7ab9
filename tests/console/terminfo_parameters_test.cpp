/*
 * Checks ExpandTerminfo, which runs a terminfo format string as a small stack program and appends
 * the text it produces to a string. The table-driven cases all pass through one test body and are
 * grouped into suites by kind of code: stack and constants, arithmetic, variables, conditionals,
 * printf-style output and malformed input. The two tests at the end cover what a single call with
 * a fixed result cannot show: the depth limit of the stack, and variables kept from one expansion
 * to the next through a TerminfoStatics.
 */
#include "console/terminfo_parameters.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mirvak {
namespace {

struct ExpandCase {
  std::string format;
  std::vector<TerminfoParameter> parameters;
  std::optional<std::string> expected;  // nothing: malformed
  // Goes through PrintToString so that escape bytes in a format show up quoted and readable in the
  // test output.
  friend void PrintTo(const ExpandCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.format);
  }
};

class ExpandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandTest, GivesWhatTerminfoDescribes) {
  const ExpandCase& c = GetParam();
  // Appended after what `out` holds, which a failure leaves alone.
  std::string out = "<";
  // No statics are passed, so no case can see a variable set by another.
  const bool expanded = ExpandTerminfo(c.format, c.parameters, out);
  ASSERT_EQ(expanded, c.expected.has_value()) << out;
  // For a malformed format the expected text is empty, so this also checks that nothing produced
  // before the bad code was left in `out`.
  EXPECT_EQ(out, "<" + c.expected.value_or(""));
}

// Turns plain ints into parameters in the order given, so the first value is what %p1 pushes.
std::vector<TerminfoParameter> Numbers(std::initializer_list<int> values) {
  return {values.begin(), values.end()};
}

// %i adds one to the first two parameters only: 0, 9 and 5 print as 1, 10 and 5. %c sends the low
// byte, so 256 + 'b' prints b. %l replaces a string by its length, 3 for "abc". Numbers and
// strings are never converted into each other: %d on a string, and %s or %l on a number, make the
// expansion fail.
INSTANTIATE_TEST_SUITE_P(
    Stack, ExpandTest,
    ::testing::Values(ExpandCase{"plain text", {}, "plain text"}, ExpandCase{"100%%", {}, "100%"},
                      ExpandCase{"%p1%d,%p2%d,%p9%d", Numbers({1, 2, 3, 4, 5, 6, 7, 8, 9}),
                                 "1,2,9"},
                      // Parameters not given are 0; an empty stack pops 0.
                      ExpandCase{"%p3%d|%d", Numbers({1}), "0|0"},
                      ExpandCase{"%{0}%d %{2147483647}%d", {}, "0 2147483647"},
                      ExpandCase{"%'A'%d %'%'%c", {}, "65 %"},
                      ExpandCase{"%i%p1%d;%p2%d;%p3%d", Numbers({0, 9, 5}), "1;10;5"},
                      ExpandCase{"%p1%c%p2%c", Numbers({'a', 256 + 'b'}), "ab"},
                      // A NUL cannot be sent inside terminfo's C strings.
                      ExpandCase{"%{0}%c", {}, "\200"},
                      ExpandCase{"%p1%s|%p1%l%d", {TerminfoParameter("abc")}, "abc|3"},
                      ExpandCase{"%p1%d", {TerminfoParameter("abc")}, std::nullopt},
                      ExpandCase{"%p1%s", Numbers({1}), std::nullopt},
                      ExpandCase{"%p1%l", Numbers({1}), std::nullopt}));

// The value pushed first is the left operand, so 7 then 3 gives 7 - 3 = 4. Division truncates
// toward zero: -7 by 2 gives -3, remainder -1. Dividing by zero yields 0 for both codes instead of
// trapping. INT_MIN by -1 needs the same care, as its true quotient does not fit in an int; the
// result wraps back to INT_MIN with remainder 0.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ExpandTest,
    ::testing::Values(ExpandCase{"%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d", Numbers({7, 3}), "10 4 21"},
                      ExpandCase{"%p1%p2%/%d %p1%p2%m%d", Numbers({-7, 2}), "-3 -1"},
                      ExpandCase{"%p1%{0}%/%d %p1%{0}%m%d", Numbers({7}), "0 0"},
                      // Wraps, as 32-bit arithmetic does, without overflowing.
                      ExpandCase{"%p1%{1}%+%d", Numbers({INT_MAX}), "-2147483648"},
                      ExpandCase{"%p1%{2}%*%d", Numbers({INT_MAX}), "-2"},
                      ExpandCase{"%p1%{1}%-%d", Numbers({INT_MIN}), "2147483647"},
                      ExpandCase{"%p1%p2%/%d %p1%p2%m%d", Numbers({INT_MIN, -1}), "-2147483648 0"},
                      ExpandCase{"%i%p1%d", Numbers({INT_MAX}), "-2147483648"},
                      ExpandCase{"%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d", Numbers({12, 10}), "8 14 6"},
                      ExpandCase{"%p1%~%d %p1%!%d %{0}%!%d", Numbers({5}), "-6 0 1"},
                      ExpandCase{"%p1%p2%=%d%p1%p2%>%d%p1%p2%<%d", Numbers({3, 5}), "001"},
                      ExpandCase{"%p1%p2%A%d%p1%p2%O%d%{0}%p2%A%d", Numbers({3, 0}), "010"}));

// Reading a variable does not clear it: 4 goes to a and 5 to Z, and reading a, Z, a prints 454. A
// variable that was not set reads as 0, and a name that is not a letter, or is missing, makes the
// format malformed.
INSTANTIATE_TEST_SUITE_P(Variables, ExpandTest,
                         ::testing::Values(ExpandCase{"%p1%Pa%p2%PZ%ga%d%gZ%d%ga%d",
                                                      Numbers({4, 5}), "454"},
                                           ExpandCase{"%gb%d%gY%d", {}, "00"},
                                           ExpandCase{"%p1%P1", Numbers({4}), std::nullopt},
                                           ExpandCase{"%g", {}, std::nullopt}));

// Any value but zero is true, so 2 takes the A part. In the nested cases with p1 = 0, the skip has
// to count inner conditionals: stopping at the first %e would land in the inner one and print its
// B. In the colour string, 12 fails the test against 8 and passes the one against 16, so it prints
// 9 and then 12 - 8 = 4, giving 94; 200 fails both and takes the long form.
INSTANTIATE_TEST_SUITE_P(
    Conditionals, ExpandTest,
    ::testing::Values(
        ExpandCase{"%?%p1%t yes%; end", Numbers({1}), " yes end"},
        ExpandCase{"%?%p1%t yes%; end", Numbers({0}), " end"},
        ExpandCase{"%?%p1%tA%eB%;", Numbers({0}), "B"},
        ExpandCase{"%?%p1%tA%eB%;", Numbers({2}), "A"},
        // else-if chains: the first true condition's part, or the last one.
        ExpandCase{"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", Numbers({1}),
                   "one"},
        ExpandCase{"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", Numbers({2}),
                   "two"},
        ExpandCase{"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", Numbers({3}),
                   "three"},
        ExpandCase{"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%e%p1%{3}%=%tthree%eother%;", Numbers({4}),
                   "other"},
        // Nested conditionals are stepped over whole in a part not taken.
        ExpandCase{"%?%p1%t%?%p2%tA%eB%;C%eD%;E", Numbers({0, 1}), "DE"},
        ExpandCase{"%?%p1%t%?%p2%tA%eB%;C%eD%;E", Numbers({1, 0}), "BCE"},
        ExpandCase{"%?%p1%t%?%p2%tA%eB%;C%eD%;E", Numbers({1, 1}), "ACE"},
        // The conditional of the xterm colour strings.
        ExpandCase{"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
                   Numbers({12}), "\x1b[94m"},
        ExpandCase{"\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m",
                   Numbers({200}), "\x1b[38;5;200m"},
        // %% and a quoted '%' in a part not taken are not codes.
        ExpandCase{"%?%{0}%t%'%'%%%;x", {}, "x"},
        // A missing %; ends the conditional at the end of the string.
        ExpandCase{"%?%p1%tA%eB", Numbers({0}), "B"}, ExpandCase{"%?%p1%tA", Numbers({0}), ""},
        // A malformed code is malformed in a part not taken too.
        ExpandCase{"%?%{0}%t%Q%;", {}, std::nullopt}));

// Width, precision and flags behave as in C's printf. A width is a minimum, so 12345 keeps all its
// digits in %2d, and it includes the sign, so -42 in %08d has five zeros. A precision turns off
// zero padding, which is why %06.3d pads 7 with spaces before 007, and precision 0 prints nothing
// for the value 0. %o and %x take the number as 32 unsigned bits, so -1 gives ffffffff.
INSTANTIATE_TEST_SUITE_P(
    Printf, ExpandTest,
    ::testing::Values(
        ExpandCase{"%p1%o %p1%x %p1%X", Numbers({255}), "377 ff FF"},
        ExpandCase{"%p1%x %p1%o", Numbers({-1}), "ffffffff 37777777777"},
        // Without the ':' a '-' is the operator: 0 - 42 is left on the stack.
        ExpandCase{"[%p1%5d][%p1%-5d][%p1%05d][%p1%:-5d]", Numbers({42}),
                   "[   42][5d][00042][42   ]"},
        ExpandCase{"[%p1%:+d][%p1% d][%p2%:+d][%p2% d]", Numbers({42, -42}),
                   "[+42][ 42][-42][-42]"},
        ExpandCase{"[%p1%.3d][%p1%6.3d][%p1%06.3d][%p2%.0d]", Numbers({7, 0}),
                   "[007][   007][   007][]"},
        ExpandCase{"[%p1%#x][%p1%#X][%p1%#o][%p2%#x][%p2%#o]", Numbers({255, 0}),
                   "[0xff][0XFF][0377][0][0]"},
        ExpandCase{"[%p2%08d][%p2%:-8d]", Numbers({0, -42}), "[-0000042][-42     ]"},
        ExpandCase{"[%p1%5s][%p1%:-5s][%p1%.2s]", {TerminfoParameter("abc")}, "[  abc][abc  ][ab]"},
        ExpandCase{"%p1%2d", Numbers({12345}), "12345"},
        // Conversions printf has but terminfo does not.
        ExpandCase{"%p1%5u", Numbers({1}), std::nullopt},
        ExpandCase{"%p1%:", Numbers({1}), std::nullopt},
        // No width beyond any terminal's.
        ExpandCase{"%p1%99999999999d", Numbers({1}), std::nullopt},
        ExpandCase{"%p1%.99999999999d", Numbers({1}), std::nullopt}));

// Each format breaks off inside a code or gives it an operand outside its range: parameters count
// from 1, a %{ } constant needs at least one digit and must fit in an int, and a quoted constant
// is exactly one character.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ExpandTest,
    ::testing::Values(ExpandCase{"%", {}, std::nullopt}, ExpandCase{"ab%", {}, std::nullopt},
                      ExpandCase{"%Q", {}, std::nullopt}, ExpandCase{"%p", {}, std::nullopt},
                      ExpandCase{"%p0%d", {}, std::nullopt}, ExpandCase{"%{12", {}, std::nullopt},
                      ExpandCase{"%{}%d", {}, std::nullopt}, ExpandCase{"%{x}", {}, std::nullopt},
                      ExpandCase{"%{99999999999}%d", {}, std::nullopt},
                      ExpandCase{"%'a", {}, std::nullopt}, ExpandCase{"%'ab'", {}, std::nullopt}));

TEST(ExpandTest, TheStackIsBounded) {
  std::string deep;
  // Each "%{1}" pushes one value and prints nothing, so this fills the stack to its limit of 32
  // while `out` stays empty.
  for (int i = 0; i < 32; ++i) deep += "%{1}";
  std::string out;
  EXPECT_TRUE(ExpandTerminfo(deep, {}, out));
  // The 33rd push fails the whole expansion; the value is not silently dropped.
  EXPECT_FALSE(ExpandTerminfo(deep + "%{1}", {}, out));
  // Popped values make room again.
  EXPECT_TRUE(ExpandTerminfo(deep + "%+%{1}%+%d", {}, out));
  // The first %+ turns two of the 32 ones into a 2, which leaves 31 values and room for one more
  // push. The second adds that 1 to the 2, and %d prints 3. Nothing is left over from the earlier
  // calls, as each starts with an empty stack.
  EXPECT_EQ(out, "3");
}

TEST(ExpandTest, StaticVariablesOutliveOneExpansion) {
  // Value-initialised, so that each static variable starts at zero.
  TerminfoStatics statics{};
  std::string out;
  const TerminfoParameter five[] = {5};
  // Stores 5 under both A and a. Only upper-case names are static, so the next call finds A still
  // 5 but a back at 0.
  ASSERT_TRUE(ExpandTerminfo("%p1%PA%p1%Pa", five, out, &statics));
  ASSERT_TRUE(ExpandTerminfo("%gA%d,%ga%d", {}, out, &statics));
  EXPECT_EQ(out, "5,0");
  // A failed expansion changes none of them.
  ASSERT_FALSE(ExpandTerminfo("%{9}%PA%Q", {}, out, &statics));
  // Slot 0 belongs to A. The 9 was stored before the bad %Q was reached, so this holds only if
  // stores reach the caller's statics after the whole format has succeeded.
  EXPECT_EQ(statics[0], 5);
  // Without a place for them they start at zero each time.
  out.clear();
  // The store itself succeeds without statics, but its value ends with the call, and the next
  // expansion reads 0.
  ASSERT_TRUE(ExpandTerminfo("%p1%PA", five, out));
  ASSERT_TRUE(ExpandTerminfo("%gA%d", {}, out));
  EXPECT_EQ(out, "0");
}

}  // namespace
}  // namespace mirvak
