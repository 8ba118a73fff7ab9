#include "console/terminfo_parameters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace mirvak {
namespace {

// Deeper than any terminfo string needs (they push two or three values);
// a string that goes past it is broken or hostile.
constexpr std::size_t kStackDepth = 32;
// Widths and precisions beyond this are no terminal's: refused, so that a
// hostile string cannot make a huge output.
constexpr int kMaxWidth = 1024;
constexpr std::size_t kMalformed = std::string_view::npos;

// What %[[:]flags][width[.precision]][doxXs] asks for, as in printf.
struct PrintSpec {
  bool left = false;       // -
  bool plus = false;       // +
  bool space = false;      // ' '
  bool alternate = false;  // #
  bool zeros = false;      // 0
  int width = 0;
  int precision = -1;  // -1: none
  char conversion = 'd';
};

// A number or a string on the stack, or a parameter. No member defaults:
// the stack's slots are written before they are read, and clearing them all
// would cost more than the expansion.
struct Value {
  int number;
  bool is_text;
  const char* text;
  std::size_t text_size;
  std::string_view Text() const { return {text, text_size}; }
};

class Stack {
 public:
  bool Push(const Value& value) {
    if (size_ == kStackDepth) return false;
    values_[size_++] = value;
    return true;
  }
  bool Push(int number) { return Push(Value{number, false, nullptr, 0}); }
  // An empty stack gives 0, as terminfo strings have always been read.
  Value Pop() { return size_ > 0 ? values_[--size_] : Value{0, false, nullptr, 0}; }

 private:
  Value values_[kStackDepth];
  std::size_t size_ = 0;
};

// Collects the expansion in a local buffer and hands it to the string in a
// few appends, not one for each piece.
class Output {
 public:
  explicit Output(std::string& out) : out_(out), start_(out.size()) {}
  void Put(char c) {
    if (size_ == sizeof buffer_) Flush();
    buffer_[size_++] = c;
  }
  void Put(const char* text, std::size_t length) {
    if (length > sizeof buffer_ - size_) {
      Flush();
      if (length > sizeof buffer_) {
        out_.append(text, length);
        return;
      }
    }
    // The pieces are a few bytes: a loop costs less than a call.
    for (std::size_t i = 0; i < length; ++i) buffer_[size_ + i] = text[i];
    size_ += length;
  }
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void Fill(std::size_t count, char c) {
    while (count > 0) {
      if (size_ == sizeof buffer_) Flush();
      const std::size_t part = std::min(count, sizeof buffer_ - size_);
      std::memset(buffer_ + size_, c, part);
      size_ += part;
      count -= part;
    }
  }
  void Flush() {
    out_.append(buffer_, size_);
    size_ = 0;
  }
  // Leaves the string as it was before the expansion.
  void Abandon() { out_.resize(start_); }

 private:
  std::string& out_;
  std::size_t start_;
  std::size_t size_ = 0;
  char buffer_[256];
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits at `at` into `value`, refusing values above `limit`.
std::size_t ReadNumber(std::string_view format, std::size_t at, int limit, int& value) {
  std::int64_t number = 0;
  for (; at < format.size() && IsDigit(format[at]); ++at) {
    number = number * 10 + (format[at] - '0');
    if (number > limit) return kMalformed;
  }
  value = static_cast<int>(number);
  return at;
}

// The printf-style code whose text starts at `at` (just after the '%').
std::size_t ReadPrintSpec(std::string_view format, std::size_t at, PrintSpec& spec) {
  // ':' lets a '-' or '+' flag follow, which would otherwise be %- or %+.
  if (format[at] == ':') ++at;
  for (; at < format.size(); ++at) {
    const char c = format[at];
    if (c == '-') {
      spec.left = true;
    } else if (c == '+') {
      spec.plus = true;
    } else if (c == ' ') {
      spec.space = true;
    } else if (c == '#') {
      spec.alternate = true;
    } else if (c == '0') {
      spec.zeros = true;
    } else {
      break;
    }
  }
  at = ReadNumber(format, at, kMaxWidth, spec.width);
  if (at == kMalformed) return kMalformed;
  if (at < format.size() && format[at] == '.') {
    at = ReadNumber(format, at + 1, kMaxWidth, spec.precision);
    if (at == kMalformed) return kMalformed;
  }
  if (at >= format.size()) return kMalformed;
  const char conversion = format[at];
  if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' &&
      conversion != 's') {
    return kMalformed;
  }
  spec.conversion = conversion;
  return at + 1;
}

// What the character after a '%' makes of the code, for its length.
enum class Kind : unsigned char {
  kBad,
  kPlain,      // two characters: %d, %+, %? ...
  kParameter,  // %p1..%p9
  kVariable,   // %Pa, %gZ ...
  kCharacter,  // %'c'
  kConstant,   // %{n}
  kPrint,      // %[[:]flags][width[.precision]][doxXs]
};

constexpr std::array<Kind, 256> kKinds = [] {
  std::array<Kind, 256> kinds{};
  for (const char c : std::string_view("%cl+-*/m&|^=><AO!~i?te;doxXs")) {
    kinds[static_cast<unsigned char>(c)] = Kind::kPlain;
  }
  for (const char c : std::string_view(":# .0123456789")) {
    kinds[static_cast<unsigned char>(c)] = Kind::kPrint;
  }
  kinds['p'] = Kind::kParameter;
  kinds['P'] = Kind::kVariable;
  kinds['g'] = Kind::kVariable;
  kinds['\''] = Kind::kCharacter;
  kinds['{'] = Kind::kConstant;
  return kinds;
}();

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The position after the %-code at `percent`, or kMalformed. The one place
// that decides what a code is, for the parts taken and those skipped alike.
std::size_t CodeEnd(std::string_view format, std::size_t percent) {
  const std::size_t size = format.size();
  if (percent + 1 >= size) return kMalformed;
  switch (kKinds[static_cast<unsigned char>(format[percent + 1])]) {
    case Kind::kPlain:
      return percent + 2;
    case Kind::kParameter:
      return percent + 2 < size && format[percent + 2] >= '1' && format[percent + 2] <= '9'
                 ? percent + 3
                 : kMalformed;
    case Kind::kVariable:
      return percent + 2 < size && IsLetter(format[percent + 2]) ? percent + 3 : kMalformed;
    case Kind::kCharacter:
      return percent + 3 < size && format[percent + 3] == '\'' ? percent + 4 : kMalformed;
    case Kind::kConstant: {
      if (percent + 2 >= size || !IsDigit(format[percent + 2])) return kMalformed;
      int value = 0;
      const std::size_t end =
          ReadNumber(format, percent + 2, std::numeric_limits<int>::max(), value);
      if (end == kMalformed || end >= size || format[end] != '}') return kMalformed;
      return end + 1;
    }
    case Kind::kPrint: {
      PrintSpec spec;
      return ReadPrintSpec(format, percent + 1, spec);
    }
    case Kind::kBad:
      break;
  }
  return kMalformed;
}

// The first '%' from `at`, or the end.
std::size_t NextPercent(std::string_view format, std::size_t at) {
  while (at < format.size() && format[at] != '%') ++at;
  return at;
}

// From `at`, past the %e (when `to_else`) or the %; that ends the current
// conditional, stepping over nested ones. Every code on the way is read, so
// that a %'%' or a malformed code in a part not taken is seen as such.
std::size_t SkipConditional(std::string_view format, std::size_t at, bool to_else) {
  int depth = 0;
  for (;;) {
    const std::size_t percent = NextPercent(format, at);
    if (percent == format.size()) return percent;
    at = CodeEnd(format, percent);
    if (at == kMalformed) return kMalformed;
    const char op = format[percent + 1];
    if (op == '?') {
      ++depth;
    } else if (op == ';') {
      if (depth == 0) return at;
      --depth;
    } else if (op == 'e' && depth == 0 && to_else) {
      return at;
    }
  }
}

void AppendPadded(Output& out, std::string_view body, const PrintSpec& spec) {
  const std::size_t width = static_cast<std::size_t>(spec.width);
  if (!spec.left && body.size() < width) out.Fill(width - body.size(), ' ');
  out.Put(body);
  if (spec.left && body.size() < width) out.Fill(width - body.size(), ' ');
}

// A plain %d, the code nearly every string uses.
void AppendDecimal(Output& out, int value) {
  char digits[12];
  char* end = digits + sizeof digits;
  char* first = end;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) magnitude = 0u - magnitude;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  out.Put(first, static_cast<std::size_t>(end - first));
}

void AppendNumber(Output& out, const PrintSpec& spec, int value) {
  char sign = 0;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (spec.conversion == 'd') {
    if (value < 0) {
      sign = '-';
      magnitude = 0u - magnitude;
    } else if (spec.plus) {
      sign = '+';
    } else if (spec.space) {
      sign = ' ';
    }
  }
  const unsigned base = spec.conversion == 'd' ? 10 : spec.conversion == 'o' ? 8 : 16;
  const char* digit_set = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];
  std::size_t count = 0;
  // printf writes no digit for a zero with precision 0.
  if (magnitude != 0 || spec.precision != 0) {
    do {
      digits[count++] = digit_set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  std::size_t zeros = spec.precision > static_cast<int>(count)
                          ? static_cast<std::size_t>(spec.precision) - count
                          : 0;
  std::string_view prefix;
  if (spec.alternate && spec.conversion == 'o' && zeros == 0 &&
      (count == 0 || digits[count - 1] != '0')) {
    zeros = 1;  // the alternate octal form starts with a 0
  }
  if (spec.alternate && base == 16 && static_cast<std::uint32_t>(value) != 0) {
    prefix = spec.conversion == 'X' ? "0X" : "0x";
  }
  const std::size_t length = (sign != 0 ? 1 : 0) + prefix.size() + zeros + count;
  const std::size_t width = static_cast<std::size_t>(spec.width);
  const std::size_t padding = width > length ? width - length : 0;
  // Zero padding goes after the sign and prefix; printf drops it for a
  // left-aligned number and for one with a precision.
  const bool zero_padding = spec.zeros && !spec.left && spec.precision < 0;
  if (!spec.left && !zero_padding) out.Fill(padding, ' ');
  if (sign != 0) out.Put(sign);
  out.Put(prefix);
  if (zero_padding) out.Fill(padding, '0');
  out.Fill(zeros, '0');
  while (count > 0) out.Put(digits[--count]);
  if (spec.left) out.Fill(padding, ' ');
}

// The output of a %d, %s or printf-style code for `value`; false when the
// value is of the other kind.
bool Print(Output& out, const PrintSpec& spec, const Value& value) {
  if (value.is_text != (spec.conversion == 's')) return false;
  if (value.is_text) {
    std::string_view text = value.Text();
    if (spec.precision >= 0) text = text.substr(0, static_cast<std::size_t>(spec.precision));
    AppendPadded(out, text, spec);
  } else {
    AppendNumber(out, spec, value.number);
  }
  return true;
}

// Wraps like the 32-bit arithmetic terminfo strings were written for,
// without signed overflow.
int Wrapped(std::int64_t value) {
  return static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

int Apply(char op, int left, int right) {
  const std::int64_t a = left;
  const std::int64_t b = right;
  switch (op) {
    case '+':
      return Wrapped(a + b);
    case '-':
      return Wrapped(a - b);
    case '*':
      return Wrapped(a * b);
    case '/':
      return b != 0 ? Wrapped(a / b) : 0;
    case 'm':
      return b != 0 ? Wrapped(a % b) : 0;
    case '&':
      return left & right;
    case '|':
      return left | right;
    case '^':
      return left ^ right;
    case '=':
      return left == right;
    case '>':
      return left > right;
    case '<':
      return left < right;
    case 'A':
      return left != 0 && right != 0;
    default:  // 'O'
      return left != 0 || right != 0;
  }
}

// A code as read: its letter ('f' for the printf-style ones other than a
// plain %d), with the parameter index, the variable's letter or the
// constant in `argument`.
struct Code {
  char op;
  int argument;
  PrintSpec spec;
};

// The code at `percent`, which CodeEnd has found well formed.
Code Decode(std::string_view format, std::size_t percent) {
  Code code{format[percent + 1], 0, {}};
  switch (code.op) {
    case 'o':
    case 'x':
    case 'X':
    case 's':
      code.spec.conversion = code.op;
      code.op = 'f';
      break;
    case ':':
    case '#':
    case ' ':
    case '.':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      ReadPrintSpec(format, percent + 1, code.spec);
      code.op = 'f';
      break;
    case 'p':
      code.argument = format[percent + 2] - '1';
      break;
    case 'P':
    case 'g':
      code.argument = format[percent + 2];
      break;
    case '\'':
      code.argument = static_cast<unsigned char>(format[percent + 2]);
      break;
    case '{':
      ReadNumber(format, percent + 2, std::numeric_limits<int>::max(), code.argument);
      break;
    default:
      break;
  }
  return code;
}

// What one expansion works on.
class Machine {
 public:
  Machine(std::span<const TerminfoParameter> parameters, std::string& out,
          const TerminfoStatics* statics)
      : output(out) {
    for (std::size_t i = 0; i < 9; ++i) {
      params_[i] = i < parameters.size()
                       ? Value{parameters[i].number, parameters[i].is_text,
                               parameters[i].text.data(), parameters[i].text.size()}
                       : Value{0, false, nullptr, 0};
    }
    if (statics != nullptr) static_variables_ = *statics;
  }

  enum class Flow { kOn, kFail, kToElse, kToEnd };

  // Inlined into both loops: a call for each code costs as much as the code.
  // Carries out one code; kToElse for a %t whose condition is false, kToEnd
  // for an %e, whose part the expansion has just finished.
  [[gnu::always_inline]] Flow Run(const Code& code) {
    switch (code.op) {
      case '%':
        output.Put('%');
        return Flow::kOn;
      case 'd': {
        const Value value = stack_.Pop();
        if (value.is_text) return Flow::kFail;
        AppendDecimal(output, value.number);
        return Flow::kOn;
      }
      case 'f':
        return Print(output, code.spec, stack_.Pop()) ? Flow::kOn : Flow::kFail;
      case 'c': {
        const Value value = stack_.Pop();
        if (value.is_text) return Flow::kFail;
        const auto byte = static_cast<unsigned char>(value.number);
        // A NUL would end the C strings that terminfo output has always
        // travelled in, so it goes out as 0200, which terminals that take
        // seven bits read as 0.
        output.Put(static_cast<char>(byte != 0 ? byte : 0200));
        return Flow::kOn;
      }
      case 'l': {
        const Value value = stack_.Pop();
        if (!value.is_text) return Flow::kFail;
        return Push(static_cast<int>(value.text_size));
      }
      case 'p':
        return stack_.Push(params_[code.argument]) ? Flow::kOn : Flow::kFail;
      case 'P':
      case 'g': {
        const char name = static_cast<char>(code.argument);
        int& variable = name >= 'a' ? dynamic_variables_[static_cast<std::size_t>(name - 'a')]
                                    : static_variables_[static_cast<std::size_t>(name - 'A')];
        if (code.op == 'g') return Push(variable);
        const Value value = stack_.Pop();
        if (value.is_text) return Flow::kFail;
        variable = value.number;
        return Flow::kOn;
      }
      case '\'':
      case '{':
        return Push(code.argument);
      case '!':
      case '~': {
        const Value value = stack_.Pop();
        if (value.is_text) return Flow::kFail;
        return Push(code.op == '!' ? value.number == 0 : ~value.number);
      }
      case 'i':
        for (std::size_t i = 0; i < 2; ++i) {
          if (!params_[i].is_text) {
            params_[i].number = Wrapped(std::int64_t{params_[i].number} + 1);
          }
        }
        return Flow::kOn;
      case '?':
      case ';':
        return Flow::kOn;
      case 't': {
        const Value value = stack_.Pop();
        if (value.is_text) return Flow::kFail;
        return value.number == 0 ? Flow::kToElse : Flow::kOn;
      }
      case 'e':
        return Flow::kToEnd;
      default: {  // the binary operators
        const Value right = stack_.Pop();
        const Value left = stack_.Pop();
        if (left.is_text || right.is_text) return Flow::kFail;
        return Push(Apply(code.op, left.number, right.number));
      }
    }
  }

  bool Fail() {
    output.Abandon();
    return false;
  }

  // The static variables change only when the whole string expands.
  bool Finish(TerminfoStatics* statics) {
    output.Flush();
    if (statics != nullptr) *statics = static_variables_;
    return true;
  }

  Output output;

 private:
  Flow Push(int number) { return stack_.Push(number) ? Flow::kOn : Flow::kFail; }

  Value params_[9];
  TerminfoStatics static_variables_{};
  TerminfoStatics dynamic_variables_{};
  Stack stack_;
};

}  // namespace

bool ExpandTerminfo(std::string_view format, std::span<const TerminfoParameter> parameters,
                    std::string& out, TerminfoStatics* statics) {
  Machine machine(parameters, out, statics);
  const std::size_t size = format.size();
  std::size_t at = 0;
  for (;;) {
    const std::size_t percent = NextPercent(format, at);
    machine.output.Put(format.data() + at, percent - at);
    if (percent == size) break;
    at = CodeEnd(format, percent);
    if (at == kMalformed) return machine.Fail();
    switch (machine.Run(Decode(format, percent))) {
      case Machine::Flow::kOn:
        break;
      case Machine::Flow::kFail:
        return machine.Fail();
      case Machine::Flow::kToElse:
        at = SkipConditional(format, at, true);
        if (at == kMalformed) return machine.Fail();
        break;
      case Machine::Flow::kToEnd:
        // The rest of the chain is not taken.
        at = SkipConditional(format, at, false);
        if (at == kMalformed) return machine.Fail();
        break;
    }
  }
  return machine.Finish(statics);
}

}  // namespace mirvak
