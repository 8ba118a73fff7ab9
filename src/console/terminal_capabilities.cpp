// The one file that includes <term.h>. Its macros (bell, clear_screen,
// cursor_address, lines, ...) clash with ordinary names, the fields of
// TerminalCapabilities among them, so it comes last, behind the few
// functions declared here.
#include "console/terminal_capabilities.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace mirvak {
namespace {

// Loads the entry of `term` as the current one; false for an unknown terminal.
bool LoadEntry(const char* term, int fd);
void FreeEntry();
// A string capability of the loaded entry; null when absent.
const char* EntryString(const char* name);
// -1 when absent.
int EntryNumber(const char* name);
bool EntryFlag(const char* name);
// `format` with two integer parameters; null on failure.
const char* EntryFormat(const char* format, int first, int second);

// Removes terminfo padding ("$<5>", "$<2*/>"): the terminals this program
// meets do not need delays, and the bytes would show as text.
std::string StripPadding(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '<') {
      const std::size_t close = text.find('>', i + 2);
      if (close != std::string_view::npos &&
          text.substr(i + 2, close - i - 2).find_first_not_of("0123456789.*/") ==
              std::string_view::npos) {
        i = close;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

// The few %-codes of terminfo's parameterised strings that cursor addressing
// uses, so that cup can be formatted after the terminfo entry is freed.
// False for a code it does not know.
class ParameterStack {
 public:
  void Push(int value) {
    if (size_ < values_.size()) values_[size_++] = value;
  }
  int Pop() { return size_ > 0 ? values_[--size_] : 0; }

 private:
  std::array<int, 16> values_{};
  std::size_t size_ = 0;
};

// `value` in decimal, as std::to_string writes it, right-aligned in `width`
// with `pad`. Without a temporary string: the renderer formats a cursor
// address for nearly every move.
void AppendDecimal(std::string& out, int value, int width = 0, char pad = ' ') {
  char digits[12];
  std::size_t count = 0;
  auto magnitude = static_cast<unsigned>(value);
  if (value < 0) magnitude = 0u - magnitude;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  if (static_cast<int>(count) < width) out.append(static_cast<std::size_t>(width) - count, pad);
  while (count > 0) out += digits[--count];
}

bool FormatParameterised(std::string_view format, int first, int second, std::string& out) {
  std::array<int, 9> params{first, second};
  ParameterStack stack;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) return false;
    const char code = format[i];
    if (code == '%') {
      out += '%';
    } else if (code == 'i') {
      ++params[0];
      ++params[1];
    } else if (code == 'p') {
      if (++i >= format.size() || format[i] < '1' || format[i] > '9') return false;
      stack.Push(params[static_cast<std::size_t>(format[i] - '1')]);
    } else if (code == 'c') {
      out += static_cast<char>(stack.Pop());
    } else if (code == 'd' || code == '0' || (code >= '1' && code <= '9')) {
      // %d, %2d, %03d: a decimal number, right-aligned in a width.
      const bool zeros = code == '0';
      int width = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        width = width * 10 + (format[i] - '0');
        ++i;
      }
      if (i >= format.size() || format[i] != 'd') return false;
      AppendDecimal(out, stack.Pop(), width, zeros ? '0' : ' ');
    } else if (code == '\'') {
      if (i + 2 >= format.size() || format[i + 2] != '\'') return false;
      stack.Push(static_cast<unsigned char>(format[i + 1]));
      i += 2;
    } else if (code == '{') {
      int value = 0;
      while (++i < format.size() && format[i] >= '0' && format[i] <= '9') {
        value = value * 10 + (format[i] - '0');
      }
      if (i >= format.size() || format[i] != '}') return false;
      stack.Push(value);
    } else if (code == '+' || code == '-' || code == '*' || code == '/' || code == 'm') {
      const int right = stack.Pop();
      const int left = stack.Pop();
      if (code == '+') stack.Push(left + right);
      if (code == '-') stack.Push(left - right);
      if (code == '*') stack.Push(left * right);
      if (code == '/') stack.Push(right != 0 ? left / right : 0);
      if (code == 'm') stack.Push(right != 0 ? left % right : 0);
    } else {
      return false;
    }
  }
  return true;
}

std::string EcmaCursorAddress(int column, int row) {
  std::string out = "\x1b[";
  AppendDecimal(out, row);
  out += ';';
  AppendDecimal(out, column);
  out += 'H';
  return out;
}

// A string capability of the loaded entry without padding; empty when the
// entry lacks it.
std::string LoadedString(const char* name) {
  const char* value = EntryString(name);
  return value != nullptr ? StripPadding(value) : std::string{};
}

void TakeIfPresent(const char* name, std::string& field) {
  std::string value = LoadedString(name);
  if (!value.empty()) field = std::move(value);
}

std::string LoadedParameterised(const std::string& format, int first, int second) {
  const char* value = EntryFormat(format.c_str(), first, second);
  return value != nullptr ? StripPadding(value) : std::string{};
}

// Keeps the entry's cup only where the small formatter gives exactly what
// terminfo gives; otherwise the ECMA-48 form is the better guess.
void LoadCursorAddress(const std::string& cup, TerminalCapabilities& caps) {
  constexpr std::array<std::array<int, 2>, 5> kProbes{
      {{1, 1}, {5, 3}, {80, 25}, {100, 10}, {256, 256}}};
  for (const auto& [column, row] : kProbes) {
    std::string ours;
    if (!FormatParameterised(cup, row - 1, column - 1, ours)) return;
    if (ours != LoadedParameterised(cup, row - 1, column - 1)) return;
  }
  caps.cursor_address = cup;
  caps.cursor_address_from_terminfo = true;
}

void LoadColours(TerminalCapabilities& caps) {
  const std::string setaf = LoadedString("setaf");
  const std::string setab = LoadedString("setab");
  const int colours = EntryNumber("colors");
  caps.colours = colours >= 0 ? colours : (setaf.empty() ? 0 : 8);
  caps.foreground.fill({});
  caps.background.fill({});
  if (caps.colours < 8) {
    caps.colours = 0;
    return;
  }
  // The ECMA-48 colours only where the entry lacks its own.
  const TerminalCapabilities ecma =
      setaf.empty() || setab.empty() ? Ecma48Capabilities() : TerminalCapabilities{};
  // On 8-colour entries setaf 8..15 gives nonsense such as "\E[310m".
  const int foregrounds = caps.colours >= 16 ? 16 : 8;
  for (int i = 0; i < foregrounds; ++i) {
    const auto index = static_cast<std::size_t>(i);
    caps.foreground[index] =
        setaf.empty() ? ecma.foreground[index] : LoadedParameterised(setaf, i, 0);
  }
  for (std::size_t i = 0; i < caps.background.size(); ++i) {
    caps.background[i] =
        setab.empty() ? ecma.background[i] : LoadedParameterised(setab, static_cast<int>(i), 0);
  }
}

TerminalCapabilities ReadLoadedEntry() {
  const std::string cup = LoadedString("cup");
  TerminalCapabilities caps;
  if (cup.empty()) {
    // A stream terminal gets nothing it did not ask for.
    caps.cursor_addressing = false;
    caps.bell = "\a";
    caps.scroll_forward = "\n";
  } else {
    caps = Ecma48Capabilities();
    LoadCursorAddress(cup, caps);
  }
  TakeIfPresent("clear", caps.clear_screen);
  TakeIfPresent("sgr0", caps.reset_attributes);
  TakeIfPresent("bold", caps.bold);
  TakeIfPresent("blink", caps.blink);
  TakeIfPresent("bel", caps.bell);
  TakeIfPresent("ind", caps.scroll_forward);
  LoadColours(caps);
  caps.background_colour_erase = EntryFlag("bce");
  caps.last_cell_safe = !EntryFlag("am") || EntryFlag("xenl");
  return caps;
}

}  // namespace

TerminalCapabilities Ecma48Capabilities() {
  TerminalCapabilities caps;
  caps.cursor_addressing = true;
  caps.clear_screen = "\x1b[H\x1b[2J";
  caps.reset_attributes = "\x1b[0m";
  caps.bold = "\x1b[1m";
  caps.blink = "\x1b[5m";
  caps.bell = "\a";
  caps.scroll_forward = "\n";
  caps.colours = 8;
  // Without knowing the terminal, erasing with the default background is
  // right on every terminal; assuming bce is wrong on those without it.
  caps.background_colour_erase = false;
  caps.last_cell_safe = true;
  for (std::size_t i = 0; i < 8; ++i) {
    caps.foreground[i] = "\x1b[3" + std::to_string(i) + "m";
    caps.background[i] = "\x1b[4" + std::to_string(i) + "m";
  }
  return caps;
}

TerminalCapabilities LoadTerminalCapabilities(const char* term, int fd) {
  if (term == nullptr || *term == '\0') return Ecma48Capabilities();
  if (!LoadEntry(term, fd)) return Ecma48Capabilities();
  TerminalCapabilities caps = ReadLoadedEntry();
  FreeEntry();
  return caps;
}

std::string FormatCursorAddress(const TerminalCapabilities& caps, int column, int row) {
  if (!caps.cursor_addressing) return {};
  if (caps.cursor_address_from_terminfo) {
    std::string out;
    if (FormatParameterised(caps.cursor_address, row - 1, column - 1, out)) return out;
  }
  return EcmaCursorAddress(column, row);
}

}  // namespace mirvak

#include <term.h>

namespace mirvak {
namespace {

bool LoadEntry(const char* term, int fd) {
  int error = 0;
  // With &error an unknown TERM is a return value; with a null pointer
  // ncurses prints a message and ends the process.
  return setupterm(term, fd, &error) == 0;
}

void FreeEntry() {
  del_curterm(cur_term);
}

// The capabilities this file asks for are read straight from the loaded
// entry: the first tigetstr, tigetnum or tigetflag of a run builds an index
// of every capability name, which costs more than all the rest of the reading.
// Other names still go through them.
template <typename Value>
struct Known {
  std::string_view name;
  Value value;
};

const char* EntryString(const char* name) {
  const Known<const char*> known[] = {
      {"cup", cursor_address},   {"clear", clear_screen},     {"sgr0", exit_attribute_mode},
      {"bold", enter_bold_mode}, {"blink", enter_blink_mode}, {"bel", bell},
      {"ind", scroll_forward},   {"setaf", set_a_foreground}, {"setab", set_a_background},
  };
  for (const auto& [known_name, value] : known) {
    if (known_name == name) return value;
  }
  const char* value = tigetstr(name);
  // (char*)-1 marks a name that is not a string capability.
  return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
}

int EntryNumber(const char* name) {
  // The entry's numbers as <term.h> shows them stop at the largest short;
  // tigetnum gives a larger one whole.
  constexpr int kShortNumberLimit = 32767;
  if (std::string_view(name) == "colors" && max_colors < kShortNumberLimit) {
    return std::max(static_cast<int>(max_colors), -1);
  }
  return std::max(tigetnum(name), -1);
}

bool EntryFlag(const char* name) {
  const Known<int> known[] = {
      {"bce", back_color_erase},
      {"am", auto_right_margin},
      {"xenl", eat_newline_glitch},
  };
  for (const auto& [known_name, value] : known) {
    if (known_name == name) return value == 1;
  }
  return tigetflag(name) == 1;
}

const char* EntryFormat(const char* format, int first, int second) {
  return tiparm(format, first, second);
}

}  // namespace
}  // namespace mirvak
