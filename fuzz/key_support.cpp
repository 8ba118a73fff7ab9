#include "key_support.h"

#include <array>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>

#include "console_support.h"

namespace mirvak::fuzz {
namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kOther = 255;  // every extended key without a PC code of its own

ExpectedKey Char(std::uint8_t code, std::size_t consumed = 1) {
  return {false, consumed, code, 0};
}
ExpectedKey Ext(std::uint8_t scan_code, std::size_t consumed) {
  return {false, consumed, 0, scan_code};
}
ExpectedKey Drop(std::size_t consumed) {
  return {true, consumed, 0, 0};
}

// The PC's scan codes of the cursor block.
constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;

// The key with xterm's modifier parameter `m` (1 + Shift 1, Alt 2, Ctrl 4,
// Meta 8): with Ctrl and without Alt the PC's Ctrl code, else the other key.
std::uint8_t Modified(std::uint8_t plain, int m) {
  if (m <= 1) return plain;
  const int bits = m - 1;
  if ((bits & 4) == 0 || (bits & 2) != 0) return kOther;
  switch (plain) {
    case kLeft:
      return 115;
    case kRight:
      return 116;
    case kEnd:
      return 117;
    case kPageDown:
      return 118;
    case kHome:
      return 119;
    case kPageUp:
      return 132;
    case kUp:
      return 141;
    case kDown:
      return 145;
    default:
      return kOther;  // Insert, Delete, function keys
  }
}

// Cursor form finals: arrows, Home, End, F1 to F4, Shift-Tab (after ESC [).
constexpr std::string_view kCursorFinals = "ABCDHFPQRSZ";
std::uint8_t CursorKey(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    default:
      return kOther;
  }
}

// `ESC [ n ~`: 0 for a number with no key.
std::uint8_t NumberedKey(unsigned n) {
  static constexpr std::uint8_t kKeys[] = {0,       kHome,     kInsert, kDelete, kEnd,
                                           kPageUp, kPageDown, kHome,   kEnd};
  if (n <= 8) return kKeys[n];
  return n >= 11 && n <= 24 && n != 16 && n != 22 ? kOther : 0;
}

std::string Utf8(char32_t scalar) {
  std::string out;
  if (scalar < 0x80) {
    out += static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    out += static_cast<char>(0xC0 | (scalar >> 6));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    out += static_cast<char>(0xE0 | (scalar >> 12));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (scalar >> 18));
    out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (scalar & 0x3F));
  }
  return out;
}

// Code points typed for a glyph of the code page that are not its own: the
// Greek letters and signs these shapes stand for.
struct Alias {
  char32_t scalar;
  std::uint8_t code;
};
constexpr Alias kAliases[] = {
    {0x03B2, 0xE1},  // beta: the sharp s
    {0x03BC, 0xE6},  // mu: the micro sign
    {0x2126, 0xEA},  // the ohm sign: omega
    {0x2211, 0xE4},  // summation: sigma
    {0x03D5, 0xED},  // the phi symbol
    {0x2205, 0xED},  // the empty set: phi
    {0x2208, 0xEE},  // element of: epsilon
};

bool InCodePage(char32_t scalar) {
  for (const Alias& alias : kAliases) {
    if (alias.scalar == scalar) return true;
  }
  static const std::array<bool, 0x10000> table = [] {
    std::array<bool, 0x10000> in{};
    for (int code = 0; code < 256; ++code) in[Cp437Scalar(static_cast<std::uint8_t>(code))] = true;
    return in;
  }();
  return scalar < 0x10000 && table[scalar];
}

// A byte that can never start a UTF-8 character.
std::uint8_t InvalidLead(std::uint8_t v) {
  v %= 64 + 2 + 11;
  if (v < 64) return static_cast<std::uint8_t>(0x80 + v);
  if (v < 66) return static_cast<std::uint8_t>(0xC0 + v - 64);
  return static_cast<std::uint8_t>(0xF5 + v - 66);
}

// The start of a character of 2 to 4 bytes without its last byte.
std::string Truncated(std::uint8_t v) {
  switch (v % 4) {
    case 0:
      return "\xC3";
    case 1:
      return "\xE2";
    case 2:
      return "\xE2\x94";
    default:
      return "\xF0\x9F\x98";
  }
}

class Builder {
 public:
  Builder(ByteReader& input, bool from_pipe) : in_(input), pipe_(from_pipe) {}

  KeyScript Build(std::size_t max_bytes) {
    while (!in_.empty() && s_.bytes.size() < max_bytes) Piece(in_.Byte() % 17);
    if (!pipe_ && in_.Byte() % 2 == 1) End();
    s_.pause_before_end = !pipe_ && in_.Byte() % 2 == 1;
    return s_;
  }

 private:
  std::uint8_t B() { return in_.Byte(); }

  void Add(std::string_view bytes, std::initializer_list<ExpectedKey> keys) {
    if (split_ && !bytes.empty()) {
      const std::size_t at = s_.bytes.size() + *split_ % bytes.size();
      if (s_.read_ends.empty() || s_.read_ends.back() < at) {
        if (at > 0 && (s_.pauses.empty() || s_.pauses.back() != at)) s_.read_ends.push_back(at);
      }
      split_.reset();
    }
    s_.bytes += bytes;
    s_.keys.insert(s_.keys.end(), keys);
  }

  static std::string Number(unsigned n) { return std::to_string(n); }

  // A control byte other than Escape, and its key.
  void Control(std::string prefix, std::initializer_list<ExpectedKey> before) {
    const std::uint8_t v = B() % 33;
    std::uint8_t c = v == 32 ? 127 : v;
    if (c == kEsc) c = 127;
    const ExpectedKey key = c == 0 ? Ext(kOther, 1) : c == 127 ? Char(8) : Char(c);
    std::vector<ExpectedKey> keys(before);
    keys.push_back(key);
    prefix += static_cast<char>(c);
    AddAll(prefix, keys);
  }

  void AddAll(std::string_view bytes, const std::vector<ExpectedKey>& keys) {
    Add(bytes, {});
    s_.keys.insert(s_.keys.end(), keys.begin(), keys.end());
  }

  // The modifier parameters of a cursor form and the modifier they give:
  // none, "1;m", ";m", or `m` alone (`lone` tells).
  std::string Modifier(int& m, bool& lone) {
    const int form = B() % 4;
    m = B() % 17;
    lone = form == 3;
    if (form == 0) {
      m = 1;
      return "";
    }
    if (form == 1) return "1;" + Number(static_cast<unsigned>(m));
    if (form == 2) return ";" + Number(static_cast<unsigned>(m));
    return Number(static_cast<unsigned>(m));
  }

  void Piece(int kind) {
    switch (kind) {
      case 0: {  // printable ASCII
        const auto c = static_cast<std::uint8_t>(32 + B() % 95);
        Add(std::string(1, static_cast<char>(c)), {Char(c)});
        return;
      }
      case 1:  // a control byte
        Control("", {});
        return;
      case 2: {  // a character of code page 437, as UTF-8
        const std::uint8_t code = B();
        const char32_t scalar = Cp437Scalar(code);
        const std::string bytes = Utf8(scalar);
        if (scalar < 0x80) {
          Add(bytes, {Char(static_cast<std::uint8_t>(scalar))});
        } else if (code < 32 || code == 127) {
          Add(bytes, {Drop(bytes.size())});  // the glyphs of the control codes are no keys
        } else {
          Add(bytes, {Char(code, bytes.size())});
        }
        return;
      }
      case 3: {  // a character not in the code page, or typed for one of its glyphs
        const std::uint8_t v = B();
        if (v < std::size(kAliases)) {
          const Alias& alias = kAliases[v];
          const std::string typed = Utf8(alias.scalar);
          Add(typed, {Char(alias.code, typed.size())});
          return;
        }
        const std::string bytes = Utf8(OutsideScalar());
        Add(bytes, {Drop(bytes.size())});
        return;
      }
      case 4:
        Invalid();
        return;
      case 5:
        Alt();
        return;
      case 16:  // a read that ends early, somewhere in the next piece
        split_ = B();
        return;
      case 15:  // a pause, after an unfinished sequence or not
        if (pipe_) return;
        if (B() % 2 == 1) End();
        if (!s_.bytes.empty() && (s_.pauses.empty() || s_.pauses.back() != s_.bytes.size())) {
          if (!s_.read_ends.empty() && s_.read_ends.back() == s_.bytes.size()) {
            s_.read_ends.pop_back();
          }
          s_.pauses.push_back(s_.bytes.size());
          s_.keys_before_pause.push_back(s_.keys.size());
        }
        return;
      default:
        Escaped(kind);
        return;
    }
  }

  char32_t OutsideScalar() {
    char32_t scalar = 0x80 + in_.Number(3) % (0x110000 - 0x80);
    if (scalar >= 0xD800 && scalar <= 0xDFFF) scalar += 0x800;
    if (InCodePage(scalar)) scalar = 0x20AC;  // the euro sign
    return scalar;
  }

  // Bytes that are no UTF-8, each dropped by itself.
  void Invalid() {
    switch (B() % 4) {
      case 0: {
        const std::uint8_t lead = InvalidLead(B());
        Add(std::string(1, static_cast<char>(lead)), {Drop(1)});
        return;
      }
      case 1: {  // overlong, surrogate, beyond U+10FFFF
        static constexpr std::string_view kBroken[] = {"\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80",
                                                       "\xF4\x90\x80\x80"};
        const std::string_view bytes = kBroken[B() % 4];
        std::vector<ExpectedKey> keys(bytes.size(), Drop(1));
        AddAll(bytes, keys);
        return;
      }
      default: {  // a character cut short by a byte that cannot go on it
        const std::string start = Truncated(B());
        const auto after = static_cast<std::uint8_t>(32 + B() % 95);
        std::vector<ExpectedKey> keys(start.size(), Drop(1));
        keys.push_back(Char(after));
        AddAll(start + static_cast<char>(after), keys);
        return;
      }
    }
  }

  // Alt with a key: ESC and the key's bytes.
  void Alt() {
    std::string bytes = "\x1B";
    switch (B() % 4) {
      case 0:
      case 1: {
        auto c = static_cast<std::uint8_t>(B() % 128);
        if (c == '[' || c == 'O' || c == kEsc) c = 'a';
        bytes += static_cast<char>(c);
        if (pipe_ && (c == '\r' || c == '\n')) {
          // From a pipe, an Escape before a line end is a key of its own.
          Add(bytes, {Char(kEsc), Char(c)});
        } else {
          Add(bytes, {Ext(kOther, 2)});
        }
        return;
      }
      case 2: {
        const char32_t scalar =
            B() % 2 == 0 ? Cp437Scalar(static_cast<std::uint8_t>(0x80 | B())) : OutsideScalar();
        bytes += Utf8(scalar);
        Add(bytes, {Ext(kOther, bytes.size())});
        return;
      }
      default: {
        const std::uint8_t lead = InvalidLead(B());
        bytes += static_cast<char>(lead);
        Add(bytes, {Ext(kOther, 2)});
        return;
      }
    }
  }

  // The pieces that start with ESC.
  void Escaped(int kind) {
    switch (kind) {
      case 6: {  // ESC [ cursor form
        const char final = kCursorFinals[B() % kCursorFinals.size()];
        int m = 1;
        bool lone = false;
        const std::string bytes = "\x1B[" + Modifier(m, lone) + final;
        // After ESC [, a number alone is no modifier: 1 or less is none, more is no key.
        if (lone && m > 1) {
          Add(bytes, {Drop(bytes.size())});
        } else {
          Add(bytes, {Ext(Modified(CursorKey(final), lone ? 1 : m), bytes.size())});
        }
        return;
      }
      case 7: {  // ESC O cursor form; Shift-Tab has none
        const char final = kCursorFinals[B() % (kCursorFinals.size() - 1)];
        int m = 1;
        bool lone = false;
        const std::string bytes = "\x1BO" + Modifier(m, lone) + final;
        Add(bytes, {Ext(Modified(CursorKey(final), m), bytes.size())});
        return;
      }
      case 8: {  // ESC [ n ~ and ESC [ n ; m ~
        const std::uint8_t v = B();
        const unsigned n = v < 240 ? v % 30 : v < 250 ? 200 + v : 99999999u;
        std::string bytes = "\x1B[" + Number(n);
        int m = 0;
        if (B() % 2 == 1) {
          m = B() % 17;
          bytes += ";" + Number(static_cast<unsigned>(m));
        }
        bytes += '~';
        const std::uint8_t key = NumberedKey(n);
        if (key == 0) {
          Add(bytes, {Drop(bytes.size())});
        } else {
          Add(bytes, {Ext(Modified(key, m), bytes.size())});
        }
        return;
      }
      case 9: {  // rxvt: ESC [ n $ (Shift), ^ (Ctrl), @ (Ctrl+Shift)
        const unsigned n = B() % 30;
        const char final = "$^@"[B() % 3];
        const std::string bytes = "\x1B[" + Number(n) + final;
        const std::uint8_t key = NumberedKey(n);
        if (key == 0) {
          Add(bytes, {Drop(bytes.size())});
        } else {
          Add(bytes, {Ext(Modified(key, final == '$' ? 2 : 5), bytes.size())});
        }
        return;
      }
      case 10: {  // rxvt's lowercase arrows: Shift after ESC [, Ctrl after ESC O
        const std::uint8_t v = B();
        const char final = static_cast<char>('a' + v % 4);
        const bool after_o = (v & 4) != 0;
        const std::string bytes = std::string("\x1B") + (after_o ? 'O' : '[') + final;
        const std::uint8_t arrow = CursorKey(static_cast<char>(final - 'a' + 'A'));
        Add(bytes, {Ext(after_o ? Modified(arrow, 5) : kOther, 3)});
        return;
      }
      case 11: {  // the linux console's ESC [ [ A to E
        const std::uint8_t v = B();
        auto c = static_cast<char>(v % 2 == 0 ? 'A' + (v >> 1) % 5 : 32 + (v >> 1) % 95);
        const bool key = c >= 'A' && c <= 'E';
        Add(std::string("\x1B[[") + c, {key ? Ext(kOther, 4) : Drop(4)});
        return;
      }
      case 12:
        Keypad();
        return;
      case 13:
        Malformed();
        return;
      default: {  // Escape pressed twice: the first a key of its own
        Add("\x1B", {Char(kEsc)});
        const int next = 5 + B() % 10;
        if (next == 14) {
          Add("\x1B", {Char(kEsc)});
          Escaped(6);
        } else if (next == 5) {
          Alt();
        } else {
          Escaped(next);
        }
        return;
      }
    }
  }

  void Keypad() {
    // The finals after ESC O that are no key.
    constexpr std::string_view kNone = "EGIJKLNTUVWYZ[\\]^_`efghiz{|}~";
    const std::uint8_t v = B();
    const bool with_number = (v & 0x80) != 0;
    char final;
    ExpectedKey key;
    const int pick = v % 19;
    std::string bytes = "\x1BO";
    if (with_number) bytes += Number(B() % 17);
    if (pick < 16) {
      final = static_cast<char>('j' + pick);
      key = Char(static_cast<std::uint8_t>('*' + pick));
    } else if (pick == 16) {
      final = 'M';
      key = Char(13);
    } else if (pick == 17) {
      final = 'X';
      key = Char('=');
    } else {
      final = kNone[B() % kNone.size()];
      key = Drop(0);
    }
    bytes += final;
    if (with_number || key.dropped) {
      key = Drop(bytes.size());
    } else {
      key.consumed = bytes.size();
    }
    Add(bytes, {key});
  }

  std::string Digits(int most) {
    std::string digits;
    const int count = B() % (most + 1);
    for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + B() % 10);
    return digits;
  }

  void Malformed() {
    const char final = static_cast<char>(0x40 + B() % 63);
    switch (B() % 5) {
      case 0: {  // a private marker or a sub-parameter
        const char marker = "<=>?:"[B() % 5];
        std::string bytes = "\x1B[";
        if (B() % 2 == 0) {
          bytes += marker + Digits(3);
        } else {
          bytes += "1" + std::string(1, marker) + Digits(2);
        }
        bytes += final;
        Add(bytes, {Drop(bytes.size())});
        return;
      }
      case 1: {  // three or more parameters, which no key has
        std::string bytes = "\x1B[1;2;3";
        for (int extra = B() % 4; extra > 0; --extra) bytes += ";4";
        const std::uint8_t v = B();
        bytes += v % 2 == 0 ? '~' : kCursorFinals[v % kCursorFinals.size()];
        Add(bytes, {Drop(bytes.size())});
        return;
      }
      case 2: {  // intermediate bytes
        std::string bytes = "\x1B[" + Digits(3);
        auto first = static_cast<char>(0x20 + B() % 16);
        if (first == '$') first = ' ';  // after numbers, rxvt's Shift
        bytes += first;
        for (int extra = B() % 3; extra > 0; --extra) bytes += static_cast<char>(0x20 + B() % 16);
        bytes += final;
        Add(bytes, {Drop(bytes.size())});
        return;
      }
      case 3: {  // too long to be a key: the first 32 bytes dropped, the rest typed
        std::string bytes = "\x1B[";
        std::vector<ExpectedKey> keys{Drop(32)};
        const int length = 30 + B() % 12;
        for (int i = 0; i < length; ++i) {
          const auto c = static_cast<std::uint8_t>(0x30 + B() % 16);
          bytes += static_cast<char>(c);
          if (i >= 30) keys.push_back(Char(c));
        }
        AddAll(bytes, keys);
        return;
      }
      default: {  // cut short by a control byte, which is a key of its own
        const bool after_o = B() % 2 == 1;
        const std::string start = std::string("\x1B") + (after_o ? 'O' : '[') + Digits(3);
        Control(start, {start.size() == 2 ? Ext(kOther, 2) : Drop(start.size())});
        return;
      }
    }
  }

  // An unfinished sequence, as it stands once nothing more comes in time.
  void End() {
    switch (B() % 8) {
      case 0:
        Add("\x1B", {Char(kEsc)});
        return;
      case 1:
        Add("\x1B[", {Ext(kOther, 2)});
        return;
      case 2:
        Add("\x1BO", {Ext(kOther, 2)});
        return;
      case 3: {
        const std::string bytes = "\x1B[1;" + Digits(2);
        Add(bytes, {Drop(bytes.size())});
        return;
      }
      case 4:
        Add("\x1B[[", {Drop(3)});
        return;
      case 5: {
        const std::string bytes = Truncated(B());
        Add(bytes, {Drop(bytes.size())});
        return;
      }
      case 6: {
        const std::string bytes = "\x1B" + Truncated(B());
        Add(bytes, {Ext(kOther, bytes.size())});
        return;
      }
      default: {
        const std::string bytes = "\x1BO" + Digits(2);
        Add(bytes, {bytes.size() == 2 ? Ext(kOther, 2) : Drop(bytes.size())});
        return;
      }
    }
  }

  ByteReader& in_;
  bool pipe_;
  KeyScript s_;
  std::optional<std::uint8_t> split_;
};

}  // namespace

KeyScript BuildKeyScript(ByteReader& input, bool from_pipe, std::size_t max_bytes) {
  return Builder(input, from_pipe).Build(max_bytes);
}

}  // namespace mirvak::fuzz
