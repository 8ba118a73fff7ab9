#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/control_codes.h"
#include "console/cp437.h"
#include "console/key_codes.h"

namespace mirvak {
namespace {

using namespace std::string_view_literals;
using Kind = DecodedKey::Kind;

// Lists the fields in the order the helpers below fill them by position: kind, bytes used,
// character code, scan code.
struct Expected {
  Kind kind;
  std::size_t consumed;
  std::uint8_t code;
  std::uint8_t scan_code;
};

// An ordinary key has scan code 0. The default of one byte fits plain characters; UTF-8 and keypad
// sequences pass their real length.
Expected Char(std::uint8_t code, std::size_t consumed = 1) {
  return {Kind::kKey, consumed, code, 0};
}
// An extended key is marked by character code 0, with the scan code telling which key it is.
Expected Ext(std::uint8_t scan_code, std::size_t consumed) {
  return {Kind::kKey, consumed, 0, scan_code};
}
// Both codes must be 0 for dropped bytes, since ExpectDecodes compares them whatever the kind is.
Expected Drop(std::size_t consumed) {
  return {Kind::kDropped, consumed, 0, 0};
}
// Waiting consumes nothing: the same bytes are decoded again together with those that arrive
// later.
Expected More() {
  return {Kind::kNeedMore, 0, 0, 0};
}

// The view does not own its bytes, so they must outlive the table: string literals, or static
// strings as in Unknown(). Bytes that contain a NUL need the sv suffix, because a view made from a
// plain literal ends at the first NUL.
struct Case {
  std::string_view bytes;
  bool more_may_follow;
  Expected expected;
};

// The bytes as a reader can follow them: ESC, printable ASCII, \xNN.
std::string Show(std::string_view bytes) {
  std::string shown;
  // Read as unsigned char, so that bytes from 128 up are not negative, which would print as more
  // than two hex digits.
  for (unsigned char byte : bytes) {
    if (byte == kEscape) {
      shown += "ESC ";
    } else if (byte > 32 && byte < 127) {
      shown += static_cast<char>(byte);
      shown += ' ';
    } else {
      // One byte takes five characters, such as "\xC3" and a space, plus the terminating NUL, so
      // eight are enough. A space in the input also comes here and shows as \x20, distinct from
      // the separators.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X ", byte);
      shown += hex;
    }
  }
  return shown;
}

DecodedKey Decode(std::string_view bytes, bool more_may_follow) {
  return DecodeKey(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                   more_may_follow);
}

// Gives failures a readable word in place of an enum number. ExpectDecodes compares these words,
// so two kinds must not share one, or a mix-up between them would pass.
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kNeedMore:
      return "need more";
    case Kind::kKey:
      return "key";
    case Kind::kDropped:
      return "dropped";
  }
  return "?";
}

// Compares the four fields together, so that two results differing only in the bytes consumed
// count as different.
bool Same(const DecodedKey& a, const DecodedKey& b) {
  return a.kind == b.kind && a.consumed == b.consumed && a.code == b.code &&
         a.scan_code == b.scan_code;
}

void ExpectDecodes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The trace names the bytes and the flag, because the checks below report only the differing
    // values. They are EXPECTs, so one bad row does not hide the rows after it.
    SCOPED_TRACE(Show(c.bytes) + (c.more_may_follow ? "(more may follow)" : "(nothing follows)"));
    const DecodedKey key = Decode(c.bytes, c.more_may_follow);
    EXPECT_STREQ(KindName(key.kind), KindName(c.expected.kind));
    EXPECT_EQ(key.consumed, c.expected.consumed);
    EXPECT_EQ(key.code, c.expected.code);
    EXPECT_EQ(key.scan_code, c.expected.scan_code);
  }
}

const std::vector<Case>& SingleBytes() {
  static const std::vector<Case> cases = {
      {"a", true, Char('a')},
      {" ", true, Char(' ')},
      {"~", true, Char('~')},
      {"ab", true, Char('a')},
      {"\r", true, Char(kCarriageReturn)},
      {"\t", true, Char(kTab)},
      {"\b", true, Char(kBackspace)},
      {"\x7f", true, Char(kBackspace)},
      {"\x01", true, Char(1)},
      {"\x03", true, Char(3)},  // Ctrl-C, when the terminal does not interrupt with it
      {"\n", true, Char(kLineFeed)},
      {"\x1a", true, Char(kEndOfText)},
      {"\x1f", true, Char(31)},
      {"\0"sv, true, Ext(kScanOtherKey, 1)},
      {"\0a"sv, false, Ext(kScanOtherKey, 1)},
  };
  return cases;
}

const std::vector<Case>& EscapeAndAlt() {
  static const std::vector<Case> cases = {
      // Escape alone is only known once nothing more comes.
      {"\033", true, More()},
      {"\033", false, Char(kEscape)},
      {"\033\033", true, Char(kEscape)},
      {"\033\033[A", true, Char(kEscape)},
      // Alt with any key is the other key: letters, digits, punctuation,
      // Backspace, Enter, Tab, control codes, characters beyond ASCII.
      {"\033q", true, Ext(kScanOtherKey, 2)},
      {"\033p", true, Ext(kScanOtherKey, 2)},
      {"\033a", true, Ext(kScanOtherKey, 2)},
      {"\033l", true, Ext(kScanOtherKey, 2)},
      {"\033z", true, Ext(kScanOtherKey, 2)},
      {"\033m", true, Ext(kScanOtherKey, 2)},
      {"\033Q", true, Ext(kScanOtherKey, 2)},
      {"\033M", false, Ext(kScanOtherKey, 2)},
      {"\0331", true, Ext(kScanOtherKey, 2)},
      {"\0339", true, Ext(kScanOtherKey, 2)},
      {"\0330", true, Ext(kScanOtherKey, 2)},
      {"\033-", true, Ext(kScanOtherKey, 2)},
      {"\033=", true, Ext(kScanOtherKey, 2)},
      {"\033/x", true, Ext(kScanOtherKey, 2)},
      // ESC [ and ESC O are Alt keys only when nothing follows them.
      {"\033[", true, More()},
      {"\033[", false, Ext(kScanOtherKey, 2)},
      {"\033O", true, More()},
      {"\033O", false, Ext(kScanOtherKey, 2)},
      {"\033[\r", true, Ext(kScanOtherKey, 2)},
      {"\033O\033", true, Ext(kScanOtherKey, 2)},
      {"\033\x7f", true, Ext(kScanOtherKey, 2)},
      {"\033\b", true, Ext(kScanOtherKey, 2)},
      {"\033\r", true, Ext(kScanOtherKey, 2)},
      {"\033\t", true, Ext(kScanOtherKey, 2)},
      {"\033!", true, Ext(kScanOtherKey, 2)},
      {"\033 ", true, Ext(kScanOtherKey, 2)},
      {"\033\x01", true, Ext(kScanOtherKey, 2)},
      // After ESC, UTF-8 spans what it would alone: a whole character, an
      // unfinished one once nothing follows, an invalid byte by itself.
      {"\033\xC3\xA9", true, Ext(kScanOtherKey, 3)},
      {"\033\xE2\x82\xAC", true, Ext(kScanOtherKey, 4)},  // no code page 437 form
      {"\033\xC3", true, More()},
      {"\033\xC3", false, Ext(kScanOtherKey, 2)},
      {"\033\x80", true, Ext(kScanOtherKey, 2)},
      {"\033\xC3"
       "a",
       true, Ext(kScanOtherKey, 2)},
  };
  return cases;
}

const std::vector<Case>& CursorKeys() {
  static const std::vector<Case> cases = {
      // Normal mode.
      {"\033[A", true, Ext(kScanUp, 3)},
      {"\033[B", true, Ext(kScanDown, 3)},
      {"\033[C", true, Ext(kScanRight, 3)},
      {"\033[D", true, Ext(kScanLeft, 3)},
      {"\033[H", true, Ext(kScanHome, 3)},
      {"\033[F", true, Ext(kScanEnd, 3)},
      // Application mode.
      {"\033OA", true, Ext(kScanUp, 3)},
      {"\033OB", true, Ext(kScanDown, 3)},
      {"\033OC", true, Ext(kScanRight, 3)},
      {"\033OD", true, Ext(kScanLeft, 3)},
      {"\033OH", true, Ext(kScanHome, 3)},
      {"\033OF", true, Ext(kScanEnd, 3)},
      // Editing keys, with the rxvt Home and End.
      {"\033[1~", true, Ext(kScanHome, 4)},
      {"\033[2~", true, Ext(kScanInsert, 4)},
      {"\033[3~", true, Ext(kScanDelete, 4)},
      {"\033[4~", true, Ext(kScanEnd, 4)},
      {"\033[5~", true, Ext(kScanPageUp, 4)},
      {"\033[6~", true, Ext(kScanPageDown, 4)},
      {"\033[7~", true, Ext(kScanHome, 4)},
      {"\033[8~", true, Ext(kScanEnd, 4)},
      // Ctrl: the PC's codes, but none for Insert and Delete.
      {"\033[1;5A", true, Ext(kScanCtrlUp, 6)},
      {"\033[1;5B", true, Ext(kScanCtrlDown, 6)},
      {"\033[1;5C", true, Ext(kScanCtrlRight, 6)},
      {"\033[1;5D", true, Ext(kScanCtrlLeft, 6)},
      {"\033[1;5H", true, Ext(kScanCtrlHome, 6)},
      {"\033[1;5F", true, Ext(kScanCtrlEnd, 6)},
      {"\033[1;5~", true, Ext(kScanCtrlHome, 6)},
      {"\033[4;5~", true, Ext(kScanCtrlEnd, 6)},
      {"\033[5;5~", true, Ext(kScanCtrlPageUp, 6)},
      {"\033[6;5~", true, Ext(kScanCtrlPageDown, 6)},
      {"\033[2;5~", true, Ext(kScanOtherKey, 6)},
      {"\033[3;5~", true, Ext(kScanOtherKey, 6)},
      // Shift, Alt and Meta make the other key.
      {"\033[1;2A", true, Ext(kScanOtherKey, 6)},
      {"\033[1;2H", true, Ext(kScanOtherKey, 6)},
      {"\033[3;2~", true, Ext(kScanOtherKey, 6)},
      {"\033[6;2~", true, Ext(kScanOtherKey, 6)},
      {"\033[1;3H", true, Ext(kScanOtherKey, 6)},
      {"\033[1;3A", true, Ext(kScanOtherKey, 6)},
      {"\033[5;3~", true, Ext(kScanOtherKey, 6)},
      {"\033[1;3D", true, Ext(kScanOtherKey, 6)},
      {"\033[1;3C", true, Ext(kScanOtherKey, 6)},
      {"\033[1;3F", true, Ext(kScanOtherKey, 6)},
      {"\033[1;3B", true, Ext(kScanOtherKey, 6)},
      {"\033[6;3~", true, Ext(kScanOtherKey, 6)},
      {"\033[2;3~", true, Ext(kScanOtherKey, 6)},
      {"\033[3;3~", true, Ext(kScanOtherKey, 6)},
      // Combinations: Ctrl keeps its codes with Shift or Meta, not with Alt.
      {"\033[1;7A", true, Ext(kScanOtherKey, 6)},
      {"\033[1;6A", true, Ext(kScanCtrlUp, 6)},
      {"\033[1;13D", true, Ext(kScanCtrlLeft, 7)},
      {"\033[1;15D", true, Ext(kScanOtherKey, 7)},
      {"\033[1;4C", true, Ext(kScanOtherKey, 6)},
      {"\033[1;8D", true, Ext(kScanOtherKey, 6)},
      {"\033[1;9A", true, Ext(kScanOtherKey, 6)},
      {"\033[;5A", true, Ext(kScanCtrlUp, 5)},
      // Modifiers in the application form.
      {"\033O5A", true, Ext(kScanCtrlUp, 4)},
      {"\033O1;3B", true, Ext(kScanOtherKey, 6)},
      // rxvt: Shift+arrows, Ctrl+arrows, and modified editing keys (`$`
      // Shift, `^` Ctrl, `@` Ctrl+Shift).
      {"\033[a", true, Ext(kScanOtherKey, 3)},
      {"\033[d", true, Ext(kScanOtherKey, 3)},
      {"\033Oa", true, Ext(kScanCtrlUp, 3)},
      {"\033Ob", true, Ext(kScanCtrlDown, 3)},
      {"\033Oc", true, Ext(kScanCtrlRight, 3)},
      {"\033Od", true, Ext(kScanCtrlLeft, 3)},
      {"\033[7^", true, Ext(kScanCtrlHome, 4)},
      {"\033[8$", true, Ext(kScanOtherKey, 4)},
      {"\033[3$x", true, Ext(kScanOtherKey, 4)},
      {"\033[2@", true, Ext(kScanOtherKey, 4)},
      {"\033[4@", true, Ext(kScanCtrlEnd, 4)},
      {"\033[5^", true, Ext(kScanCtrlPageUp, 4)},
      // Shift-Tab.
      {"\033[Z", true, Ext(kScanOtherKey, 3)},
      {"\033[1;2Z", true, Ext(kScanOtherKey, 6)},
  };
  return cases;
}

// F1 to F12, in every form and with every modifier, are the other key.
const std::vector<Case>& FunctionKeys() {
  static const std::vector<Case> cases = {
      {"\033OP", true, Ext(kScanOtherKey, 3)},
      {"\033OQ", true, Ext(kScanOtherKey, 3)},
      {"\033OR", true, Ext(kScanOtherKey, 3)},
      {"\033OS", true, Ext(kScanOtherKey, 3)},
      {"\033[11~", true, Ext(kScanOtherKey, 5)},
      {"\033[12~", true, Ext(kScanOtherKey, 5)},
      {"\033[13~", true, Ext(kScanOtherKey, 5)},
      {"\033[14~", true, Ext(kScanOtherKey, 5)},
      {"\033[15~", true, Ext(kScanOtherKey, 5)},
      {"\033[17~", true, Ext(kScanOtherKey, 5)},
      {"\033[18~", true, Ext(kScanOtherKey, 5)},
      {"\033[19~", true, Ext(kScanOtherKey, 5)},
      {"\033[20~", true, Ext(kScanOtherKey, 5)},
      {"\033[21~", true, Ext(kScanOtherKey, 5)},
      {"\033[23~", true, Ext(kScanOtherKey, 5)},
      {"\033[24~", true, Ext(kScanOtherKey, 5)},
      // The linux console.
      {"\033[[A", true, Ext(kScanOtherKey, 4)},
      {"\033[[B", true, Ext(kScanOtherKey, 4)},
      {"\033[[C", true, Ext(kScanOtherKey, 4)},
      {"\033[[D", true, Ext(kScanOtherKey, 4)},
      {"\033[[E", true, Ext(kScanOtherKey, 4)},
      // Shift.
      {"\033[1;2P", true, Ext(kScanOtherKey, 6)},
      {"\033[1;2S", true, Ext(kScanOtherKey, 6)},
      {"\033[15;2~", true, Ext(kScanOtherKey, 7)},
      {"\033[21;2~", true, Ext(kScanOtherKey, 7)},
      {"\033[23;2~", true, Ext(kScanOtherKey, 7)},
      {"\033[24;2~", true, Ext(kScanOtherKey, 7)},
      {"\033O2P", true, Ext(kScanOtherKey, 4)},
      // Ctrl.
      {"\033[1;5P", true, Ext(kScanOtherKey, 6)},
      {"\033[1;5Q", true, Ext(kScanOtherKey, 6)},
      {"\033[17;5~", true, Ext(kScanOtherKey, 7)},
      {"\033[21;5~", true, Ext(kScanOtherKey, 7)},
      {"\033[23;5~", true, Ext(kScanOtherKey, 7)},
      {"\033[24;5~", true, Ext(kScanOtherKey, 7)},
      {"\033O5R", true, Ext(kScanOtherKey, 4)},
      // Alt.
      {"\033[1;3P", true, Ext(kScanOtherKey, 6)},
      {"\033[1;3S", true, Ext(kScanOtherKey, 6)},
      {"\033[18;3~", true, Ext(kScanOtherKey, 7)},
      {"\033[21;3~", true, Ext(kScanOtherKey, 7)},
      {"\033[23;3~", true, Ext(kScanOtherKey, 7)},
      {"\033[24;3~", true, Ext(kScanOtherKey, 7)},
      {"\033[12$", true, Ext(kScanOtherKey, 5)},
      {"\033[12^", true, Ext(kScanOtherKey, 5)},
  };
  return cases;
}

// These give characters, not scan codes, so keypad digits arrive like typed ones. Apart from "X"
// for "=", the final letter is the character plus 64: "p" is 112 and gives 48, the digit 0, and
// "M" is 77 and gives 13, Enter.
const std::vector<Case>& Keypad() {
  static const std::vector<Case> cases = {
      {"\033OM", true, Char(kCarriageReturn, 3)},
      {"\033Oj", true, Char('*', 3)},
      {"\033Om", true, Char('-', 3)},
      {"\033Op", true, Char('0', 3)},
      {"\033Oy", true, Char('9', 3)},
      {"\033OX", true, Char('=', 3)},
  };
  return cases;
}

// The code is the code page character and the count is the UTF-8 length: C3 A9 gives 130 from two
// bytes. A valid character without a usable code is dropped whole, but an invalid start costs one
// byte. A character cut short depends on what comes next: "\xE2\x94" at the end of input is
// dropped as two bytes, while the same bytes before an Escape lose only the first, and the next
// call deals with the second.
const std::vector<Case>& Utf8() {
  static const std::vector<Case> cases = {
      {"\xC3\xA9", true, Char(130, 2)},       // e acute
      {"\xC2\xA0", true, Char(255, 2)},       // no-break space
      {"\xE2\x94\x80", true, Char(196, 3)},   // box drawing horizontal
      {"\xE2\x94\x80x", true, Char(196, 3)},  //
      {"\xCE\xB2", true, Char(225, 2)},       // beta, drawn as sharp s
      {"\xE2\x98\xBA", true, Drop(3)},        // the glyph of code 1 is no key
      {"\xE2\x82\xAC", true, Drop(3)},        // euro sign: not in the code page
      {"\xF0\x9F\x98\x80", true, Drop(4)},    // emoji
      {"\xC3", true, More()},
      {"\xC3", false, Drop(1)},
      {"\xE2\x94", true, More()},
      {"\xE2\x94", false, Drop(2)},
      {"\xF0\x9F\x98", true, More()},
      // Invalid bytes go one at a time, so that what follows survives.
      {"\x80", true, Drop(1)},
      {"\xBF", true, Drop(1)},
      {"\xFF", true, Drop(1)},
      {"\xC1\xBF", true, Drop(1)},          // overlong
      {"\xE0\x80\x80", true, Drop(1)},      // overlong
      {"\xED\xA0\x80", true, Drop(1)},      // surrogate
      {"\xF4\x90\x80\x80", true, Drop(1)},  // beyond U+10FFFF
      {"\xF5\x80\x80\x80", true, Drop(1)},
      {"\xC3"
       "a",
       true, Drop(1)},
      {"\xE2\x94\033", true, Drop(1)},
  };
  return cases;
}

// The result is 2 + digits + the length of the end in bytes, which is how the cases in Unknown()
// reach the length limit exactly.
std::string LongSequence(std::size_t digits, std::string_view end) {
  return "\033[" + std::string(digits, '1') + std::string(end);
}

const std::vector<Case>& Unknown() {
  // Static, and set up before the table, because its rows keep views into these three strings. The
  // limit is 32 bytes: 2 + 30 digits reaches it and is dropped, 2 + 29 is still waited for, and of
  // the 43 bytes here the first 32 go in one drop.
  static const std::string long_with_final = LongSequence(40, "~");
  static const std::string at_limit = LongSequence(30, "");
  static const std::string under_limit = LongSequence(29, "");
  // Well-formed sequences are dropped up to and including their final byte, known or not. The
  // eleven nines check that a number too large for 32 bits does not wrap round to a key's number.
  // "$" ends "\033[9$" as in the rxvt keys, but after "?" it does not, so "\033[?3$" still waits.
  // In "\033[1\033[A" the drop stops after three bytes, which leaves a complete cursor key for the
  // next call.
  static const std::vector<Case> cases = {
      {"\033[99~", true, Drop(5)},
      {"\033[16~", true, Drop(5)},
      {"\033[1;5X", true, Drop(6)},
      {"\033[5A", true, Drop(4)},
      {"\033[1;2;3A", true, Drop(8)},
      {"\033[?1;2c", true, Drop(7)},
      {"\033[200~", true, Drop(6)},
      {"\033[1:2A", true, Drop(6)},
      {"\033[99999999999~", true, Drop(14)},
      {"\033[ q", true, Drop(4)},
      {"\033[9$", true, Drop(4)},
      {"\033[?3$", true, More()},
      {"\033Oz", true, Drop(3)},
      {"\033O5M", true, Drop(4)},
      {"\033O1;2;3P", true, Drop(8)},
      {"\033[[Z", true, Drop(4)},
      {"\033[[", true, More()},
      {"\033[[", false, Drop(3)},
      {"\033[[\r", true, Drop(3)},
      // Incomplete: wait, or drop once nothing more comes.
      {"\033[1;5", true, More()},
      {"\033[1;5", false, Drop(5)},
      {"\033O5", true, More()},
      {"\033O5", false, Drop(3)},
      // A malformed sequence ends before the byte that breaks it.
      {"\033[1\033[A", true, Drop(3)},
      {"\033[1;\r", true, Drop(4)},
      {"\033O5\033", true, Drop(3)},
      // Too long to be a key.
      {long_with_final, true, Drop(32)},
      {at_limit, true, Drop(32)},
      {under_limit, true, More()},
  };
  return cases;
}

// A new table has to be added here as well as getting a test of its own, or its sequences miss the
// prefix checks. The pointers stay valid because the tables are function-local statics.
const std::vector<const std::vector<Case>*>& AllTables() {
  static const std::vector<const std::vector<Case>*> tables = {
      &SingleBytes(), &EscapeAndAlt(), &CursorKeys(), &FunctionKeys(),
      &Keypad(),      &Utf8(),         &Unknown(),
  };
  return tables;
}

TEST(DecodeKey, SingleBytes) {
  ExpectDecodes(SingleBytes());
}
TEST(DecodeKey, EscapeAndAlt) {
  ExpectDecodes(EscapeAndAlt());
}
TEST(DecodeKey, CursorAndEditingKeys) {
  ExpectDecodes(CursorKeys());
}
TEST(DecodeKey, FunctionKeys) {
  ExpectDecodes(FunctionKeys());
}
TEST(DecodeKey, ApplicationKeypad) {
  ExpectDecodes(Keypad());
}
TEST(DecodeKey, Utf8) {
  ExpectDecodes(Utf8());
}
// Dropping only the Escape of "\033[99~" would let "[99~" through as if the user had typed it.
TEST(DecodeKey, UnknownAndMalformedSequencesAreDroppedWhole) {
  ExpectDecodes(Unknown());
}

// Plain ints, so that constants of different integer types fit in one list.
struct Named {
  int name;
  int number;
};

// Taking the array by reference lets the compiler deduce its length, so rows can be added without
// a count to keep up.
template <std::size_t N>
void ExpectNumbers(const Named (&codes)[N]) {
  for (const Named& c : codes) EXPECT_EQ(c.name, c.number);
}

// The tables above check the decoder through the names; this checks that the
// names are the PC's numbers, and that the other key's code is none of them.
TEST(KeyCodes, AreThePcNumbers) {
  const Named control_codes[] = {
      {kNul, 0},         {kBell, 7},      {kBackspace, 8},
      {kTab, 9},         {kLineFeed, 10}, {kCarriageReturn, 13},
      {kEndOfText, 26},  {kEscape, 27},   {kDelete, 127},
      {kExtendedKey, 0},
  };
  const Named cursor_keys[] = {
      {kScanHome, 71},      {kScanUp, 72},
      {kScanPageUp, 73},    {kScanLeft, 75},
      {kScanRight, 77},     {kScanEnd, 79},
      {kScanDown, 80},      {kScanPageDown, 81},
      {kScanInsert, 82},    {kScanDelete, 83},
      {kScanCtrlLeft, 115}, {kScanCtrlRight, 116},
      {kScanCtrlEnd, 117},  {kScanCtrlPageDown, 118},
      {kScanCtrlHome, 119}, {kScanCtrlPageUp, 132},
      {kScanCtrlUp, 141},   {kScanCtrlDown, 145},
  };
  ExpectNumbers(control_codes);
  ExpectNumbers(cursor_keys);
  // 0 reads as no scan code pending: the field would drop the key after it
  // in its place.
  EXPECT_NE(kScanOtherKey, 0);
  for (const Named& key : cursor_keys) EXPECT_NE(kScanOtherKey, key.name) << key.number;
}

// An empty buffer is the one input that still asks for more when nothing may follow. The pointer
// may be null then, so the size has to be looked at before the data.
TEST(DecodeKey, NothingToDecodeNeedsMore) {
  EXPECT_EQ(DecodeKey(nullptr, 0, true).kind, Kind::kNeedMore);
  EXPECT_EQ(DecodeKey(nullptr, 0, false).kind, Kind::kNeedMore);
}

TEST(DecodeKey, EveryCodePageCharacterRoundTripsThroughItsUtf8) {
  for (int code = 32; code < 256; ++code) {
    // Byte 127 is the Backspace key to this decoder, not a character, so it can't come back as
    // itself.
    if (code == 127) continue;
    SCOPED_TRACE(code);
    const DecodedKey key = Decode(Cp437ToUtf8(static_cast<std::uint8_t>(code)), true);
    EXPECT_EQ(key.kind, Kind::kKey);
    // The whole encoding must be used up; a byte left over would be decoded as a second key.
    EXPECT_EQ(key.consumed, Cp437ToUtf8(static_cast<std::uint8_t>(code)).size());
    EXPECT_EQ(key.code, code);
  }
}

// Checks the rules that hold for any input: the first key of `bytes` is found
// from a prefix as soon as the prefix settles it (more bytes never change a
// decided key), a settled key does not depend on whether more may follow, and
// nothing but an empty buffer waits once nothing more can come.
void ExpectConsistentPrefixes(std::string_view bytes) {
  // The reference is decoded as if more could follow. If it is still undecided itself, no prefix
  // of it may be decided either, since Same() would then fail.
  const DecodedKey whole = Decode(bytes, true);
  for (std::size_t length = 1; length <= bytes.size(); ++length) {
    const std::string_view prefix = bytes.substr(0, length);
    SCOPED_TRACE(Show(prefix));
    const DecodedKey waiting = Decode(prefix, true);
    // With nothing to follow, even an unfinished prefix must give a key or a drop of at least one
    // byte. A reader that removes the consumed bytes would otherwise never get past it.
    const DecodedKey final = Decode(prefix, false);
    EXPECT_NE(final.kind, Kind::kNeedMore);
    EXPECT_GE(final.consumed, 1u);
    EXPECT_LE(final.consumed, length);
    // Only a settled prefix is held to the whole. For "\033[A" the first two prefixes wait and the
    // third gives Up. Escape alone decodes as the Escape key when nothing follows, which rightly
    // differs from Up and is not compared.
    if (waiting.kind != Kind::kNeedMore) {
      EXPECT_TRUE(Same(waiting, whole)) << "decided differently once more bytes came";
      EXPECT_TRUE(Same(waiting, final)) << "decided differently when nothing more may come";
      EXPECT_GE(waiting.consumed, 1u);
      EXPECT_LE(waiting.consumed, length);
    }
  }
}

TEST(DecodeKey, PrefixesOfEveryTableSequenceAgreeWithTheWhole) {
  // Followed by another key, a sequence must still give the same first key.
  const std::string_view followers[] = {""sv, "a"sv, "\033[B"sv, "\xC3\xA9"sv, "\033"sv, "~"sv};
  // The expected results in the tables are not used here, because a follower may complete a
  // sequence that was unfinished: "\033[1;5" followed by "~" becomes Ctrl-Home. What must hold is
  // that the prefixes agree with each other.
  for (const auto* table : AllTables()) {
    for (const Case& c : *table) {
      for (std::string_view follower : followers) {
        // The joined string is a temporary that lives until the call returns, which is long enough
        // for the view passed in.
        ExpectConsistentPrefixes(std::string(c.bytes) + std::string(follower));
      }
    }
  }
}

TEST(DecodeKey, RandomStreamsAlwaysMakeProgress) {
  // Biased towards the bytes that start and continue sequences.
  static constexpr unsigned char kAlphabet[] = {
      kEscape, kEscape, kEscape, '[',  '[',  'O',  '1',  '2',  '5',  ';',        ';',
      '~',     'A',     'P',     'a',  '$',  '^',  '?',  ' ',  kNul, kBackspace, kCarriageReturn,
      kDelete, 0x80,    0xA0,    0xBF, 0xC3, 0xE2, 0xF0, 0xF4, 0xFF, 'x'};
  // A fixed seed repeats the same streams on each run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(20240229);
  // Both bounds are inclusive, hence the minus one. The elements are single bytes, so sizeof is
  // their count, and a byte listed more than once is picked more often.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
  for (int stream = 0; stream < 300; ++stream) {
    std::string bytes(64, '\0');
    for (char& byte : bytes) byte = static_cast<char>(kAlphabet[pick(random)]);
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // The prefix check decodes again for each length, so the window is capped. It must stay
      // above 32 bytes, or the drop of overlong sequences would not be reached here.
      ExpectConsistentPrefixes(rest.substr(0, 40));
      // Decoded as if nothing followed, so that an unfinished sequence at the end of the stream is
      // used up too.
      const DecodedKey key = Decode(rest, false);
      // These three are ASSERTs because the loop depends on them: a key that consumed nothing
      // would repeat it forever, and removing more than is left from a string_view is undefined
      // behaviour.
      ASSERT_NE(key.kind, Kind::kNeedMore) << Show(rest);
      ASSERT_GE(key.consumed, 1u) << Show(rest);
      ASSERT_LE(key.consumed, rest.size()) << Show(rest);
      rest.remove_prefix(key.consumed);
    }
  }
}

}  // namespace
}  // namespace mirvak
