#include "console/terminfo_parameters.h"

#include <algorithm>
#include <bit>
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
struct PrintDirective {
  bool left = false;       // -
  bool plus = false;       // +
  bool space = false;      // ' '
  bool alternate = false;  // #
  bool zeros = false;      // 0
  int width = 0;
  int precision = -1;  // -1: none
  char conversion = 'd';
};

// A number or a string parameter on the stack. No member defaults: the
// stack's slots are written before they are read, and clearing them all
// would cost more than the expansion.
struct Value {
  int number;
  const TerminfoParameter* text;  // the string parameter, or null for a number
  bool IsText() const { return text != nullptr; }
};

class Stack {
 public:
  bool Push(const Value& value) {
    if (size_ == kStackDepth) return false;
    values_[size_++] = value;
    return true;
  }
  bool Push(int number) { return Push(Value{number, nullptr}); }
  // An empty stack gives 0, as terminfo strings have always been read.
  Value Pop() { return size_ > 0 ? values_[--size_] : Value{0, nullptr}; }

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
std::size_t ReadPrintDirective(std::string_view format, std::size_t at, PrintDirective& directive) {
  // ':' lets a '-' or '+' flag follow, which would otherwise be %- or %+.
  if (format[at] == ':') ++at;
  for (; at < format.size(); ++at) {
    const char c = format[at];
    if (c == '-') {
      directive.left = true;
    } else if (c == '+') {
      directive.plus = true;
    } else if (c == ' ') {
      directive.space = true;
    } else if (c == '#') {
      directive.alternate = true;
    } else if (c == '0') {
      directive.zeros = true;
    } else {
      break;
    }
  }
  at = ReadNumber(format, at, kMaxWidth, directive.width);
  if (at == kMalformed) return kMalformed;
  if (at < format.size() && format[at] == '.') {
    at = ReadNumber(format, at + 1, kMaxWidth, directive.precision);
    if (at == kMalformed) return kMalformed;
  }
  if (at >= format.size()) return kMalformed;
  const char conversion = format[at];
  if (conversion != 'd' && conversion != 'o' && conversion != 'x' && conversion != 'X' &&
      conversion != 's') {
    return kMalformed;
  }
  directive.conversion = conversion;
  return at + 1;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The variables in one array: %Pa..%Pz, then the static %PA..%PZ.
constexpr int kFirstStatic = 26;

// The digits and '}' of a %{n} code from `at`, just after the '{'; the
// position after it, or kMalformed.
std::size_t ReadConstant(std::string_view format, std::size_t at, int& value) {
  if (at >= format.size() || !IsDigit(format[at])) return kMalformed;
  at = ReadNumber(format, at, std::numeric_limits<int>::max(), value);
  if (at == kMalformed || at >= format.size() || format[at] != '}') return kMalformed;
  return at + 1;
}

// The first '%' from `at`, or the end.
std::size_t NextPercent(std::string_view format, std::size_t at) {
  while (at < format.size() && format[at] != '%') ++at;
  return at;
}

void AppendPadded(Output& out, std::string_view body, const PrintDirective& directive) {
  const std::size_t width = static_cast<std::size_t>(directive.width);
  if (!directive.left && body.size() < width) out.Fill(width - body.size(), ' ');
  out.Put(body);
  if (directive.left && body.size() < width) out.Fill(width - body.size(), ' ');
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
  // One or two digits, for which a call costs more than the bytes.
  for (; first != end; ++first) out.Put(*first);
}

void AppendNumber(Output& out, const PrintDirective& directive, int value) {
  char sign = 0;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (directive.conversion == 'd') {
    if (value < 0) {
      sign = '-';
      magnitude = 0u - magnitude;
    } else if (directive.plus) {
      sign = '+';
    } else if (directive.space) {
      sign = ' ';
    }
  }
  const unsigned base = directive.conversion == 'd' ? 10 : directive.conversion == 'o' ? 8 : 16;
  const char* digit_set = directive.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[16];
  std::size_t count = 0;
  // printf writes no digit for a zero with precision 0.
  if (magnitude != 0 || directive.precision != 0) {
    do {
      digits[count++] = digit_set[magnitude % base];
      magnitude /= base;
    } while (magnitude != 0);
  }
  std::size_t zeros = directive.precision > static_cast<int>(count)
                          ? static_cast<std::size_t>(directive.precision) - count
                          : 0;
  std::string_view prefix;
  if (directive.alternate && directive.conversion == 'o' && zeros == 0 &&
      (count == 0 || digits[count - 1] != '0')) {
    zeros = 1;  // the alternate octal form starts with a 0
  }
  if (directive.alternate && base == 16 && static_cast<std::uint32_t>(value) != 0) {
    prefix = directive.conversion == 'X' ? "0X" : "0x";
  }
  const std::size_t length = (sign != 0 ? 1 : 0) + prefix.size() + zeros + count;
  const std::size_t width = static_cast<std::size_t>(directive.width);
  const std::size_t padding = width > length ? width - length : 0;
  // Zero padding goes after the sign and prefix; printf drops it for a
  // left-aligned number and for one with a precision.
  const bool zero_padding = directive.zeros && !directive.left && directive.precision < 0;
  if (!directive.left && !zero_padding) out.Fill(padding, ' ');
  if (sign != 0) out.Put(sign);
  out.Put(prefix);
  if (zero_padding) out.Fill(padding, '0');
  out.Fill(zeros, '0');
  while (count > 0) out.Put(digits[--count]);
  if (directive.left) out.Fill(padding, ' ');
}

// The output of a %d, %s or printf-style code for `value`; false when the
// value is of the other kind.
bool Print(Output& out, const PrintDirective& directive, const Value& value) {
  if (value.IsText() != (directive.conversion == 's')) return false;
  if (value.IsText()) {
    std::string_view text = value.text->text;
    if (directive.precision >= 0)
      text = text.substr(0, static_cast<std::size_t>(directive.precision));
    AppendPadded(out, text, directive);
  } else {
    AppendNumber(out, directive, value.number);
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

// What one expansion works on. The parameters are read where they are and
// the variables only once written, so that setting up costs next to
// nothing: most strings use neither %i nor a variable. Each operation says
// whether it could be carried out.
class Machine {
 public:
  Machine(std::span<const TerminfoParameter> parameters, std::string& out, TerminfoStatics* statics)
      : output(out), parameters_(parameters), statics_(statics) {}

  bool Push(int number) { return stack_.Push(number); }

  // Parameter `index` (from 0): 0 when not given, and the first two numbers
  // raised by each %i so far, wrapping.
  bool PushParameter(int index) {
    const std::uint32_t raised = index < 2 ? increments_ : 0;
    const auto i = static_cast<std::size_t>(index);
    if (i >= parameters_.size()) return Push(static_cast<int>(raised));
    const TerminfoParameter& parameter = parameters_[i];
    if (parameter.is_text) return stack_.Push(Value{0, &parameter});
    return Push(static_cast<int>(static_cast<std::uint32_t>(parameter.number) + raised));
  }

  void Increment() { ++increments_; }

  // A variable not yet written in this expansion: a dynamic one is 0, a
  // static one what `statics` holds.
  bool PushVariable(int index) {
    if ((written_ >> index & 1) != 0) return Push(variables_[index]);
    if (index < kFirstStatic || statics_ == nullptr) return Push(0);
    return Push((*statics_)[static_cast<std::size_t>(index - kFirstStatic)]);
  }

  bool StoreVariable(int index) {
    const Value value = stack_.Pop();
    if (value.IsText()) return false;
    variables_[index] = value.number;
    written_ |= std::uint64_t{1} << index;
    return true;
  }

  bool PopNumber(int& number) {
    const Value value = stack_.Pop();
    number = value.number;
    return !value.IsText();
  }

  bool PrintDecimal() {
    int number;
    if (!PopNumber(number)) return false;
    AppendDecimal(output, number);
    return true;
  }

  bool Print(const PrintDirective& directive) {
    return mirvak::Print(output, directive, stack_.Pop());
  }

  bool PrintCharacter() {
    int number;
    if (!PopNumber(number)) return false;
    const auto byte = static_cast<unsigned char>(number);
    // A NUL would end the C strings that terminfo output has always
    // travelled in, so it goes out as 0200, which terminals that take
    // seven bits read as 0.
    output.Put(static_cast<char>(byte != 0 ? byte : 0200));
    return true;
  }

  bool PushLength() {
    const Value value = stack_.Pop();
    if (!value.IsText()) return false;
    return Push(static_cast<int>(value.text->text.size()));
  }

  bool Unary(char op) {
    int number;
    if (!PopNumber(number)) return false;
    return Push(op == '!' ? number == 0 : ~number);
  }

  bool Binary(char op) {
    int right;
    int left;
    if (!PopNumber(right) || !PopNumber(left)) return false;
    return Push(Apply(op, left, right));
  }

  bool Fail() {
    output.Abandon();
    return false;
  }

  // The static variables change only when the whole string expands.
  bool Finish() {
    output.Flush();
    if (statics_ != nullptr) {
      for (std::uint64_t left = written_ >> kFirstStatic; left != 0; left &= left - 1) {
        const int i = std::countr_zero(left);
        (*statics_)[static_cast<std::size_t>(i)] = variables_[kFirstStatic + i];
      }
    }
    return true;
  }

  Output output;

 private:
  std::span<const TerminfoParameter> parameters_;
  TerminfoStatics* statics_;
  std::uint32_t increments_ = 0;  // the %i codes so far
  std::uint64_t written_ = 0;     // a bit for each of variables_ that holds a value
  int variables_[2 * 26];
  Stack stack_;
};

// Where the expansion is in the conditionals: taking what it reads, or
// stepping over a part not taken up to its %e or %; (kToElse, after a %t
// whose condition is false) or up to its %; (kToEnd, after the %e that
// ends the part taken).
enum class Skip { kNone, kToElse, kToEnd };

}  // namespace

bool ExpandTerminfo(std::string_view format, std::span<const TerminfoParameter> parameters,
                    std::string& out, TerminfoStatics* statics) {
  Machine machine(parameters, out, statics);
  const std::size_t size = format.size();
  Skip skip = Skip::kNone;
  int depth = 0;  // of the conditionals nested in the part stepped over
  std::size_t at = 0;
  for (;;) {
    const bool taken = skip == Skip::kNone;
    // The text up to the next code goes out as it is read: the pieces are
    // a few bytes, for which a copy of its own costs more.
    std::size_t percent = at;
    if (taken) {
      for (; percent < size && format[percent] != '%'; ++percent) {
        machine.output.Put(format[percent]);
      }
    } else {
      percent = NextPercent(format, percent);
    }
    if (percent == size) break;
    if (percent + 1 == size) return machine.Fail();
    const char op = format[percent + 1];
    at = percent + 2;
    // Each code is read once, for its length and its meaning, and carried
    // out when taken. Those of a part not taken are read too, so that a
    // %'%' or a malformed code in it is seen as such.
    bool done = true;
    switch (op) {
      case '?':
        if (!taken) ++depth;
        break;
      case ';':
        if (!taken) {
          if (depth == 0) {
            skip = Skip::kNone;
          } else {
            --depth;
          }
        }
        break;
      case 'e':
        if (taken) {
          skip = Skip::kToEnd;  // the rest of the chain is not taken
        } else if (depth == 0 && skip == Skip::kToElse) {
          skip = Skip::kNone;
        }
        break;
      case 't':
        if (taken) {
          int condition;
          done = machine.PopNumber(condition);
          if (condition == 0) skip = Skip::kToElse;
        }
        break;
      case 'p': {
        if (at == size || format[at] < '1' || format[at] > '9') return machine.Fail();
        const int index = format[at++] - '1';
        if (taken) done = machine.PushParameter(index);
        break;
      }
      case 'P':
      case 'g': {
        if (at == size || !IsLetter(format[at])) return machine.Fail();
        const char name = format[at++];
        const int index = name >= 'a' ? name - 'a' : kFirstStatic + (name - 'A');
        if (taken) done = op == 'g' ? machine.PushVariable(index) : machine.StoreVariable(index);
        break;
      }
      case '\'': {
        if (at + 1 >= size || format[at + 1] != '\'') return machine.Fail();
        const int character = static_cast<unsigned char>(format[at]);
        at += 2;
        if (taken) done = machine.Push(character);
        break;
      }
      case '{': {
        int constant = 0;
        at = ReadConstant(format, at, constant);
        if (at == kMalformed) return machine.Fail();
        if (taken) done = machine.Push(constant);
        break;
      }
      case 'd':
        if (taken) done = machine.PrintDecimal();
        break;
      case 'o':
      case 'x':
      case 'X':
      case 's':
        if (taken) {
          PrintDirective directive;
          directive.conversion = op;
          done = machine.Print(directive);
        }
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
      case '9': {
        PrintDirective directive;
        at = ReadPrintDirective(format, percent + 1, directive);
        if (at == kMalformed) return machine.Fail();
        if (taken) done = machine.Print(directive);
        break;
      }
      case '%':
        if (taken) machine.output.Put('%');
        break;
      case 'c':
        if (taken) done = machine.PrintCharacter();
        break;
      case 'l':
        if (taken) done = machine.PushLength();
        break;
      case 'i':
        if (taken) machine.Increment();
        break;
      case '!':
      case '~':
        if (taken) done = machine.Unary(op);
        break;
      case '+':
      case '-':
      case '*':
      case '/':
      case 'm':
      case '&':
      case '|':
      case '^':
      case '=':
      case '>':
      case '<':
      case 'A':
      case 'O':
        if (taken) done = machine.Binary(op);
        break;
      default:
        return machine.Fail();
    }
    if (!done) return machine.Fail();
  }
  return machine.Finish();
}

}  // namespace mirvak
