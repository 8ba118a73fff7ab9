#include "console/terminal_capabilities.h"

#include <limits.h>
#include <term.h>

// <term.h> names every capability by a macro; these four are also names of
// TerminalCapabilities members, which this file keeps.
#undef bell
#undef clear_screen
#undef cursor_address
#undef scroll_forward

#include <optional>

namespace mirvak {
namespace {

constexpr const char* kEcmaCursorAddress = "\x1b[%i%p1%d;%p2%dH";
constexpr std::array<const char*, 8> kEcmaForeground{
    "\x1b[30m", "\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[34m", "\x1b[35m", "\x1b[36m", "\x1b[37m"};
constexpr std::array<const char*, 8> kEcmaBackground{
    "\x1b[40m", "\x1b[41m", "\x1b[42m", "\x1b[43m", "\x1b[44m", "\x1b[45m", "\x1b[46m", "\x1b[47m"};

// Removes terminfo padding ("$<5>", "$<2*/>"): the terminals this program
// meets do not need delays, and the bytes would show as text.
std::string StripPadding(std::string_view text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "$<") {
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

// Whether `format` takes a parameter as text: %s prints one and %l counts
// its length. libtinfo then reads that parameter as a pointer, and this
// program passes only numbers.
bool TakesText(std::string_view format) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (format[i + 1] == '%') {
      ++i;
    } else if (format[i + 1] == '\'') {
      i += 3;  // a character constant %'c'
    } else {
      const std::size_t code = format.find_first_not_of(":-+# .0123456789", i + 1);
      if (code == std::string_view::npos) return false;
      if (format[code] == 's' || format[code] == 'l') return true;
      i = code;
    }
  }
  return false;
}

// `format` expanded with the parameters `first` and `second`, padding
// stripped; nothing where libtinfo cannot expand it or the format takes text.
// libtinfo reads as many parameters as the string names, at most nine: all
// nine are given.
std::optional<std::string> Expand(const std::string& format, int first, int second) {
  if (TakesText(format)) return std::nullopt;
  const char* expanded = tiparm(format.c_str(), first, second, 0, 0, 0, 0, 0, 0, 0);
  if (expanded == nullptr) return std::nullopt;
  return StripPadding(expanded);
}

// The loaded entry's string capability `name`, padding stripped; empty when
// the entry lacks it.
std::string EntryString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
  return StripPadding(value);
}

void TakeIfPresent(const char* name, std::string& field) {
  std::string value = EntryString(name);
  if (!value.empty()) field = std::move(value);
}

// `format` expanded for colour `index`; `stand_in` where there is no format
// or it does not expand.
std::string ColourSequence(const std::string& format, int index, const char* stand_in) {
  if (format.empty()) return stand_in;
  return Expand(format, index, 0).value_or(stand_in);
}

void LoadColours(TerminalCapabilities& caps) {
  const std::string setaf = EntryString("setaf");
  const std::string setab = EntryString("setab");
  const int colours = tigetnum("colors");
  // setaf alone still means colours: the 8 every such terminal has.
  caps.colours = colours >= 0 ? colours : (setaf.empty() ? 0 : 8);
  if (caps.colours < 8) caps.colours = 0;
  caps.foreground = {};
  caps.background = {};
  if (caps.colours == 0) return;
  const std::size_t foregrounds = caps.colours >= 16 ? 16 : 8;
  for (std::size_t i = 0; i < foregrounds; ++i) {
    caps.foreground[i] =
        ColourSequence(setaf, static_cast<int>(i), i < 8 ? kEcmaForeground[i] : "");
  }
  for (std::size_t i = 0; i < 8; ++i) {
    caps.background[i] = ColourSequence(setab, static_cast<int>(i), kEcmaBackground[i]);
  }
}

// The capabilities of the entry setupterm has loaded.
TerminalCapabilities ReadEntry() {
  const std::string cup = EntryString("cup");
  TerminalCapabilities caps;
  if (cup.empty()) {
    // Without cup the output is a plain stream: no ECMA-48 stand-ins.
    caps.bell = "\a";
    caps.scroll_forward = "\n";
  } else {
    caps = Ecma48Capabilities();
    // A cup libtinfo cannot expand is malformed: the ECMA-48 one is the
    // better guess.
    if (Expand(cup, 0, 0)) caps.cursor_address = cup;
  }
  TakeIfPresent("clear", caps.clear_screen);
  TakeIfPresent("sgr0", caps.reset_attributes);
  TakeIfPresent("bold", caps.bold);
  TakeIfPresent("blink", caps.blink);
  TakeIfPresent("bel", caps.bell);
  TakeIfPresent("ind", caps.scroll_forward);
  LoadColours(caps);
  caps.background_colour_erase = tigetflag("bce") > 0;
  caps.last_cell_safe = tigetflag("am") <= 0 || tigetflag("xenl") > 0;
  return caps;
}

}  // namespace

TerminalCapabilities Ecma48Capabilities() {
  TerminalCapabilities caps;
  caps.clear_screen = "\x1b[H\x1b[2J";
  caps.reset_attributes = "\x1b[0m";
  caps.bold = "\x1b[1m";
  caps.blink = "\x1b[5m";
  caps.bell = "\a";
  caps.scroll_forward = "\n";
  caps.cursor_address = kEcmaCursorAddress;
  caps.colours = 8;
  for (std::size_t i = 0; i < 8; ++i) {
    caps.foreground[i] = kEcmaForeground[i];
    caps.background[i] = kEcmaBackground[i];
  }
  // Without knowing the terminal, erasing with the default background is
  // right on every terminal; assuming bce is wrong on those without it.
  caps.background_colour_erase = false;
  caps.last_cell_safe = true;
  return caps;
}

bool IsTerminalNameSafe(std::string_view term) {
  return !term.empty() && term.size() <= NAME_MAX && term != "." && term != ".." &&
         term.find('/') == std::string_view::npos && term.find('\0') == std::string_view::npos;
}

TerminalCapabilities LoadTerminalCapabilities(const char* term, int fd) {
  if (term == nullptr || !IsTerminalNameSafe(term)) return Ecma48Capabilities();
  // Save and restore libtinfo's current terminal, and free the one loaded
  // here, so that the call leaves no libtinfo state behind.
  TERMINAL* const previous = set_curterm(nullptr);
  // With an error pointer, setupterm returns failures instead of exiting.
  int error = 0;
  const bool loaded = setupterm(term, fd, &error) == 0;  // OK, in <curses.h>
  TerminalCapabilities caps = loaded ? ReadEntry() : Ecma48Capabilities();
  // setupterm leaves a terminal it refuses (a printing one) loaded too.
  if (cur_term != nullptr) del_curterm(cur_term);
  set_curterm(previous);
  return caps;
}

std::string FormatCursorAddress(const TerminalCapabilities& caps, int column, int row) {
  if (caps.cursor_address.empty()) return {};
  std::optional<std::string> address = Expand(caps.cursor_address, row - 1, column - 1);
  if (!address) address = Expand(kEcmaCursorAddress, row - 1, column - 1);
  return address.value_or(std::string{});
}

}  // namespace mirvak
