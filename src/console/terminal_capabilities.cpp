// The console's view of the terminal's terminfo entry: the entry is found
// and read by terminfo_search and terminfo_entry, its parameterised strings
// expanded by terminfo_parameters, and whatever it lacks or gets wrong is
// filled in with ECMA-48.
#include "console/terminal_capabilities.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "console/terminfo_entry.h"
#include "console/terminfo_parameters.h"
#include "console/terminfo_search.h"

namespace mirvak {
namespace {

// Whether `text` may hold padding: nearly no string does, and those are
// copied as they are.
bool MayHavePadding(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '$' && text[i + 1] == '<') return true;
  }
  return false;
}

// Removes terminfo padding ("$<5>", "$<2*/>"): the terminals this program
// meets do not need delays, and the bytes would show as text.
std::string StripPadding(std::string_view text) {
  if (!MayHavePadding(text)) return std::string(text);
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

// `value` in decimal, as std::to_string writes it, without a temporary
// string: the renderer formats a cursor address for nearly every move.
void AppendDecimal(std::string& out, int value) {
  char digits[12];
  std::size_t count = 0;
  auto magnitude = static_cast<unsigned>(value);
  if (value < 0) magnitude = 0u - magnitude;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  while (count > 0) out += digits[--count];
}

std::string EcmaCursorAddress(int column, int row) {
  std::string out = "\x1b[";
  AppendDecimal(out, row);
  out += ';';
  AppendDecimal(out, column);
  out += 'H';
  return out;
}

// A string capability of the entry without padding; empty when the entry
// lacks it.
std::string EntryString(const TerminfoEntry& entry, int index) {
  const std::optional<std::string_view> value = TerminfoString(entry, index);
  return value ? StripPadding(*value) : std::string{};
}

void TakeIfPresent(const TerminfoEntry& entry, int index, std::string& field) {
  std::string value = EntryString(entry, index);
  if (!value.empty()) field = std::move(value);
}

// Keeps the entry's cup where the expansion takes it; for a malformed one
// the ECMA-48 form is the better guess. One expansion shows it: every code
// of the string is read, in the parts taken and in those skipped.
void LoadCursorAddress(const std::string& cup, TerminalCapabilities& caps) {
  const TerminfoParameter origin[] = {0, 0};
  std::string probe;
  if (!ExpandTerminfo(cup, origin, probe)) return;
  caps.cursor_address = cup;
  caps.cursor_address_from_terminfo = true;
}

// The ECMA-48 colours, for terminals whose entries lack their own.
constexpr const char* kEcmaForeground[8] = {"\x1b[30m", "\x1b[31m", "\x1b[32m", "\x1b[33m",
                                            "\x1b[34m", "\x1b[35m", "\x1b[36m", "\x1b[37m"};
constexpr const char* kEcmaBackground[8] = {"\x1b[40m", "\x1b[41m", "\x1b[42m", "\x1b[43m",
                                            "\x1b[44m", "\x1b[45m", "\x1b[46m", "\x1b[47m"};

void LoadColours(const TerminfoEntry& entry, TerminalCapabilities& caps) {
  std::string setaf = EntryString(entry, terminfo::kSetAForeground);
  std::string setab = EntryString(entry, terminfo::kSetABackground);
  const int colours = TerminfoNumber(entry, terminfo::kMaxColors);
  caps.colours = colours >= 0 ? colours : (setaf.empty() ? 0 : 8);
  caps.set_foreground.clear();
  caps.set_background.clear();
  if (caps.colours < 8) {
    caps.colours = 0;
    return;
  }
  caps.set_foreground = std::move(setaf);
  caps.set_background = std::move(setab);
}

// `format` expanded for colour `index`, padding stripped; the ECMA-48
// sequence from `ecma` where there is no format or it is malformed for the
// index.
std::string ColourSequence(const std::string& format, int index, const char* const (&ecma)[8]) {
  const char* const stand_in = index < 8 ? ecma[index] : "";
  if (format.empty()) return stand_in;
  const TerminfoParameter parameters[] = {index, 0};
  std::string out;
  if (!ExpandTerminfo(format, parameters, out)) return stand_in;
  return MayHavePadding(out) ? StripPadding(out) : out;
}

TerminalCapabilities ReadEntry(const TerminfoEntry& entry) {
  const std::string cup = EntryString(entry, terminfo::kCursorAddress);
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
  TakeIfPresent(entry, terminfo::kClearScreen, caps.clear_screen);
  TakeIfPresent(entry, terminfo::kExitAttributeMode, caps.reset_attributes);
  TakeIfPresent(entry, terminfo::kEnterBoldMode, caps.bold);
  TakeIfPresent(entry, terminfo::kEnterBlinkMode, caps.blink);
  TakeIfPresent(entry, terminfo::kBell, caps.bell);
  TakeIfPresent(entry, terminfo::kScrollForward, caps.scroll_forward);
  LoadColours(entry, caps);
  caps.background_colour_erase = TerminfoFlag(entry, terminfo::kBackColorErase);
  caps.last_cell_safe = !TerminfoFlag(entry, terminfo::kAutoRightMargin) ||
                        TerminfoFlag(entry, terminfo::kEatNewlineGlitch);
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
  return caps;
}

std::string ForegroundSequence(const TerminalCapabilities& caps, int index) {
  if (caps.colours == 0 || index < 0 || index >= (caps.colours >= 16 ? 16 : 8)) return {};
  return ColourSequence(caps.set_foreground, index, kEcmaForeground);
}

std::string BackgroundSequence(const TerminalCapabilities& caps, int index) {
  if (caps.colours == 0 || index < 0 || index >= 8) return {};
  return ColourSequence(caps.set_background, index, kEcmaBackground);
}

TerminalCapabilities LoadTerminalCapabilities(const char* term, [[maybe_unused]] int fd) {
  if (term == nullptr || *term == '\0') return Ecma48Capabilities();
  const std::optional<TerminfoEntry> entry = FindTerminfoEntry(term, TerminfoSearchOfProcess());
  if (!entry) return Ecma48Capabilities();
  // A generic entry (gn) or a printing terminal's (hc) describes no screen
  // to draw on; terminfo's own setup refuses both, and so does this.
  if (TerminfoFlag(*entry, terminfo::kGenericType) || TerminfoFlag(*entry, terminfo::kHardCopy)) {
    return Ecma48Capabilities();
  }
  return ReadEntry(*entry);
}

std::string FormatCursorAddress(const TerminalCapabilities& caps, int column, int row) {
  if (!caps.cursor_addressing) return {};
  if (caps.cursor_address_from_terminfo) {
    const TerminfoParameter position[] = {row - 1, column - 1};
    std::string out;
    if (ExpandTerminfo(caps.cursor_address, position, out)) return out;
  }
  return EcmaCursorAddress(column, row);
}

}  // namespace mirvak
