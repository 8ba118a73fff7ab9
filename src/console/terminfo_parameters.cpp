#include "console/terminfo_parameters.h"

#include <cstdint>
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

// One %-code. `op` is the code's letter; 'f' stands for the printf-style
// output codes, described by `spec`.
struct Code {
  char op = 0;
  int argument = 0;  // the parameter index, the variable's letter or the constant
  PrintSpec spec;
};

struct Value {
  int number = 0;
  std::string_view text;
  bool is_text = false;
};

class Stack {
 public:
  bool Push(const Value& value) {
    if (size_ == values_.size()) return false;
    values_[size_++] = value;
    return true;
  }
  bool Push(int number) { return Push(Value{number, {}, false}); }
  // An empty stack gives 0, as terminfo strings have always been read.
  Value Pop() { return size_ > 0 ? values_[--size_] : Value{}; }

 private:
  std::array<Value, kStackDepth> values_{};
  std::size_t size_ = 0;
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

// Reads the %-code at `at` (a '%') into `code`; the position after it, or
// kMalformed.
std::size_t ReadCode(std::string_view format, std::size_t at, Code& code) {
  code = Code{};
  if (at + 1 >= format.size()) return kMalformed;
  const char c = format[at + 1];
  code.op = c;
  switch (c) {
    case '%':
    case 'c':
    case 'l':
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
    case '!':
    case '~':
    case 'i':
    case '?':
    case 't':
    case 'e':
    case ';':
      return at + 2;
    case 'd':
    case 'o':
    case 'x':
    case 'X':
    case 's':
      code.op = 'f';
      code.spec.conversion = c;
      return at + 2;
    case 'p':
      if (at + 2 >= format.size() || format[at + 2] < '1' || format[at + 2] > '9') {
        return kMalformed;
      }
      code.argument = format[at + 2] - '1';
      return at + 3;
    case 'P':
    case 'g': {
      if (at + 2 >= format.size()) return kMalformed;
      const char name = format[at + 2];
      if ((name < 'a' || name > 'z') && (name < 'A' || name > 'Z')) return kMalformed;
      code.argument = name;
      return at + 3;
    }
    case '\'':
      if (at + 3 >= format.size() || format[at + 3] != '\'') return kMalformed;
      code.argument = static_cast<unsigned char>(format[at + 2]);
      return at + 4;
    case '{': {
      if (at + 2 >= format.size() || !IsDigit(format[at + 2])) return kMalformed;
      const std::size_t end =
          ReadNumber(format, at + 2, std::numeric_limits<int>::max(), code.argument);
      if (end == kMalformed || end >= format.size() || format[end] != '}') return kMalformed;
      return end + 1;
    }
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
      code.op = 'f';
      return ReadPrintSpec(format, at + 1, code.spec);
    default:
      return kMalformed;
  }
}

// From `at`, past the %e (when `to_else`) or the %; that ends the current
// conditional, stepping over nested ones. Every code on the way is read, so
// that a %'%' or a malformed code in a part not taken is seen as such.
std::size_t SkipConditional(std::string_view format, std::size_t at, bool to_else) {
  int depth = 0;
  for (;;) {
    const std::size_t percent = format.find('%', at);
    if (percent == std::string_view::npos) return format.size();
    Code code;
    at = ReadCode(format, percent, code);
    if (at == kMalformed) return kMalformed;
    if (code.op == '?') {
      ++depth;
    } else if (code.op == ';') {
      if (depth == 0) return at;
      --depth;
    } else if (code.op == 'e' && depth == 0 && to_else) {
      return at;
    }
  }
}

void AppendPadded(std::string& out, std::string_view body, const PrintSpec& spec) {
  const std::size_t width = static_cast<std::size_t>(spec.width);
  if (!spec.left && body.size() < width) out.append(width - body.size(), ' ');
  out.append(body);
  if (spec.left && body.size() < width) out.append(width - body.size(), ' ');
}

void AppendNumber(std::string& out, const PrintSpec& spec, int value) {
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
  if (!spec.left && !zero_padding) out.append(padding, ' ');
  if (sign != 0) out += sign;
  out.append(prefix);
  if (zero_padding) out.append(padding, '0');
  out.append(zeros, '0');
  while (count > 0) out += digits[--count];
  if (spec.left) out.append(padding, ' ');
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

}  // namespace

bool ExpandTerminfo(std::string_view format, std::span<const TerminfoParameter> parameters,
                    std::string& out, TerminfoStatics* statics) {
  const std::size_t start = out.size();
  std::array<Value, 9> params{};
  for (std::size_t i = 0; i < params.size() && i < parameters.size(); ++i) {
    params[i] = Value{parameters[i].number, parameters[i].text, parameters[i].is_text};
  }
  // Changed only when the whole string expands.
  TerminfoStatics static_variables{};
  if (statics != nullptr) static_variables = *statics;
  TerminfoStatics dynamic_variables{};
  Stack stack;
  const auto fail = [&] {
    out.resize(start);
    return false;
  };
  std::size_t at = 0;
  while (at < format.size()) {
    const std::size_t percent = format.find('%', at);
    if (percent == std::string_view::npos) {
      out.append(format.substr(at));
      break;
    }
    out.append(format.substr(at, percent - at));
    Code code;
    at = ReadCode(format, percent, code);
    if (at == kMalformed) return fail();
    switch (code.op) {
      case '%':
        out += '%';
        break;
      case 'f': {
        const Value value = stack.Pop();
        if (value.is_text != (code.spec.conversion == 's')) return fail();
        if (value.is_text) {
          std::string_view text = value.text;
          if (code.spec.precision >= 0) {
            text = text.substr(0, static_cast<std::size_t>(code.spec.precision));
          }
          AppendPadded(out, text, code.spec);
        } else {
          AppendNumber(out, code.spec, value.number);
        }
        break;
      }
      case 'c': {
        const Value value = stack.Pop();
        if (value.is_text) return fail();
        const auto byte = static_cast<unsigned char>(value.number);
        // A NUL would end the C strings that terminfo output has always
        // travelled in, so it goes out as 0200, which terminals that take
        // seven bits read as 0.
        out += static_cast<char>(byte != 0 ? byte : 0200);
        break;
      }
      case 'l': {
        const Value value = stack.Pop();
        if (!value.is_text) return fail();
        if (!stack.Push(static_cast<int>(value.text.size()))) return fail();
        break;
      }
      case 'p':
        if (!stack.Push(params[static_cast<std::size_t>(code.argument)])) return fail();
        break;
      case 'P':
      case 'g': {
        const char name = static_cast<char>(code.argument);
        int& variable = name >= 'a' ? dynamic_variables[static_cast<std::size_t>(name - 'a')]
                                    : static_variables[static_cast<std::size_t>(name - 'A')];
        if (code.op == 'g') {
          if (!stack.Push(variable)) return fail();
          break;
        }
        const Value value = stack.Pop();
        if (value.is_text) return fail();
        variable = value.number;
        break;
      }
      case '\'':
      case '{':
        if (!stack.Push(code.argument)) return fail();
        break;
      case '!':
      case '~': {
        const Value value = stack.Pop();
        if (value.is_text) return fail();
        if (!stack.Push(code.op == '!' ? value.number == 0 : ~value.number)) return fail();
        break;
      }
      case 'i':
        for (std::size_t i = 0; i < 2; ++i) {
          if (!params[i].is_text) params[i].number = Wrapped(std::int64_t{params[i].number} + 1);
        }
        break;
      case '?':
      case ';':
        break;
      case 't': {
        const Value value = stack.Pop();
        if (value.is_text) return fail();
        if (value.number == 0) at = SkipConditional(format, at, true);
        if (at == kMalformed) return fail();
        break;
      }
      case 'e':
        // Reached at the end of a part taken: the rest of the chain is not.
        at = SkipConditional(format, at, false);
        if (at == kMalformed) return fail();
        break;
      default: {  // the binary operators
        const Value right = stack.Pop();
        const Value left = stack.Pop();
        if (left.is_text || right.is_text) return fail();
        if (!stack.Push(Apply(code.op, left.number, right.number))) return fail();
        break;
      }
    }
  }
  if (statics != nullptr) *statics = static_variables;
  return true;
}

}  // namespace mirvak
