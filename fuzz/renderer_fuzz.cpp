// The terminal renderer after any console operations, a frame of any number
// of them at a time, on screens of up to 256 x 100 cells and on several
// terminals: eight of the system's terminfo entries and the ECMA-48 stand-ins,
// and entries compiled at start-up from every mix of the ways entries spell
// their strings (cursor addressing with or without padding, 8, 16 or 256
// colours or none, the sgr0, clear and scroll forms, am, xenl and bce).
// The bytes it sends hold no control byte but those it means to send: escape
// sequences, CR, LF, BS, BEL and the control bytes of the terminal's own
// sequences; glyphs are printable ASCII or whole UTF-8 characters that are no
// controls, so no byte of a cell's text ever acts as a control. libvterm fed
// those bytes shows every drawn cell of the model with the glyph a code page
// 437 table of the target's own gives (console_support.h), in its colours, and
// its cursor; a second render with nothing changed sends nothing. After the
// signal ending, the content is unchanged and the cursor is at column 1 of
// the row below the last row with text (the bottom row when the text reaches
// it). A terminal name from the input is taken only when it is a plain file
// name, and an unsafe one gives the ECMA-48 stand-ins.
//
// Input: the terminal (1 byte: bit 7 for the large sizes, bit 6 for UTF-8
// glyphs on a compiled entry, the rest mod 16 one of the 8 system terminals
// or, from 8 on, a compiled entry); the width and height (1 byte each); for a
// compiled entry its mix (2 bytes); when the terminal byte's low 7 bits are
// 0x3F, a terminal name (a length byte and its bytes); then operations of an
// opcode byte and its arguments until the input ends.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/renderer.h"
#include "console/screen_model.h"
#include "console/terminal_capabilities.h"
#include "console_support.h"
#include "fuzz_support.h"

namespace {

constexpr char kTarget[] = "renderer";
constexpr int kPcToAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Terminal {
  mirvak::TerminalCapabilities caps;
  bool utf8;
  std::string controls;  // the control bytes of its own sequences, ESC aside
};

Terminal Describe(mirvak::TerminalCapabilities caps, bool utf8) {
  Terminal terminal{std::move(caps), utf8, ""};
  const mirvak::TerminalCapabilities& c = terminal.caps;
  std::string all = c.clear_screen + c.reset_attributes + c.bold + c.blink + c.bell +
                    c.scroll_forward + c.cursor_address;
  for (const std::string& sequence : c.foreground) all += sequence;
  for (const std::string& sequence : c.background) all += sequence;
  for (const char ch : all) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte < 0x20 || byte == 0x7F) && byte != 0x1B) terminal.controls += ch;
  }
  return terminal;
}

std::vector<Terminal> LoadSystemTerminals() {
  struct Kind {
    const char* term;  // null: the ECMA-48 stand-ins
    bool utf8;
  };
  const Kind kinds[] = {{"xterm-256color", true},  {"xterm", true}, {"screen", true},
                        {"vt100", true},           {nullptr, true}, {"ansi", true},
                        {"xterm-256color", false}, {"linux", false}};
  std::vector<Terminal> terminals;
  for (const Kind& kind : kinds) {
    terminals.push_back(Describe(kind.term != nullptr
                                     ? mirvak::LoadTerminalCapabilities(kind.term, -1)
                                     : mirvak::Ecma48Capabilities(),
                                 kind.utf8));
  }
  return terminals;
}

// The mixes of the compiled entries: each is a way some terminal's entry
// spells the capability, all of them sequences libvterm understands.
constexpr const char* kCursorAddress[] = {"\\E[%i%p1%d;%p2%dH", "\\E[%i%p1%d;%p2%df",
                                          "\\E[%i%p1%d;%p2%dH$<2>", "\\E[%i%p1%02d;%p2%02dH"};
constexpr const char* kColours[] = {
    "",
    "colors#8, setaf=\\E[3%p1%dm, setab=\\E[4%p1%dm,",
    "colors#16, setaf=\\E[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m, setab=\\E[4%p1%dm,",
    ("colors#256, setaf=\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m, "
     "setab=\\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m,"),
    "colors#8,",
    "colors#256, setaf=\\E[38;5;%p1%dm, setab=\\E[48;5;%p1%dm,",
    "setaf=\\E[3%p1%dm,",
    "colors#8, setaf=\\E[3%p1%d$<1>m, setab=\\E[4%p1%dm,"};
// The sgr0 forms, each with its own mix of the other strings.
constexpr const char* kOthers[] = {
    "sgr0=\\E[m, bold=\\E[1m, blink=\\E[5m, clear=\\E[H\\E[2J, ind=^J, bel=^G,",
    "sgr0=\\E[0m, bold=\\E[1m, clear=\\E[H\\E[J, ind=\\ED,",
    "sgr0=\\E(B\\E[m, bold=\\E[1m, blink=\\E[5m, clear=\\E[2J\\E[H, ind=\\ED, bel=^G,",
    "sgr0=\\E[0;10m, bold=\\E[1m, ind=^J,"};
constexpr int kMixes = 4 * 8 * 4 * 8;

std::string EntryName(int mix) {
  char name[16];
  std::snprintf(name, sizeof name, "fz%04x", mix);
  return name;
}

std::string EntrySource(int mix) {
  std::string s = EntryName(mix) + "|made by the fuzz target,\n  ";
  s += std::string("cup=") + kCursorAddress[mix % 4] + ",";
  mix /= 4;
  s += kColours[mix % 8];
  mix /= 8;
  s += kOthers[mix % 4];
  mix /= 4;
  s += mix & 1 ? "am," : "";
  s += mix & 2 ? "xenl," : "";
  s += mix & 4 ? "bce," : "";
  return s + "\n";
}

// Compiles every mix into a terminfo folder in the work folder, in one run
// of tic, and makes it the one libtinfo looks in first.
void CompileEntries() {
  mirvak::fuzz::EnterWorkFolder();
  std::string sources;
  for (int mix = 0; mix < kMixes; ++mix) sources += EntrySource(mix);
  mirvak::fuzz::WriteFile("entries.src", sources);
  const std::string folder = std::filesystem::current_path().string() + "/terminfo";
  const std::string command = "tic -o " + folder + " entries.src";
  if (std::system(command.c_str()) != 0) mirvak::fuzz::Fail(kTarget, "tic failed");
  setenv("TERMINFO", folder.c_str(), 1);
}

// A plain file name: not empty, at most 255 bytes, not "." or "..", no "/"
// and no NUL.
bool ReferenceNameSafe(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (const char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

// The length of the escape sequence at `at`, or 0 when it is none.
__attribute__((no_sanitize("coverage"))) std::size_t EscapeLength(std::string_view out,
                                                                  std::size_t at) {
  if (at + 1 >= out.size()) return 0;
  const auto next = static_cast<unsigned char>(out[at + 1]);
  if (next == '[') {
    std::size_t i = at + 2;
    while (i < out.size() && out[i] >= 0x30 && out[i] <= 0x3F) ++i;
    while (i < out.size() && out[i] >= 0x20 && out[i] <= 0x2F) ++i;
    if (i >= out.size() || out[i] < 0x40 || out[i] > 0x7E) return 0;
    return i + 1 - at;
  }
  if (next == '(' || next == ')') {  // character set designations, as in sgr0
    if (at + 2 >= out.size() || out[at + 2] <= 0x20 || out[at + 2] >= 0x7F) return 0;
    return 3;
  }
  return next >= 0x30 && next <= 0x7E ? 2 : 0;
}

// The first fault in the bytes, as the byte offset and what is wrong; the
// message is built by the caller, only when there is one.
struct ByteFault {
  std::size_t at = 0;
  const char* what = nullptr;
  int byte = 0;
};

__attribute__((no_sanitize("coverage"))) ByteFault FindByteFault(const Terminal& terminal,
                                                                 std::string_view out) {
  for (std::size_t at = 0; at < out.size();) {
    const auto byte = static_cast<unsigned char>(out[at]);
    std::size_t length = 1;
    if (byte == 0x1B) {
      length = EscapeLength(out, at);
      if (length == 0) return {at, "a lone or broken escape", byte};
    } else if (byte < 0x20 || byte == 0x7F) {
      const bool meant = byte == 7 || byte == 8 || byte == 10 || byte == 13 ||
                         terminal.controls.find(static_cast<char>(byte)) != std::string::npos;
      if (!meant) return {at, "a control byte", byte};
    } else if (byte >= 0x80) {
      if (!terminal.utf8) return {at, "a byte beyond ASCII on an ASCII terminal", byte};
      const mirvak::fuzz::Utf8Character c = mirvak::fuzz::ReadUtf8(out, at);
      // C1 controls are no glyphs either.
      if (c.length == 0 || c.scalar <= 0x9F) {
        return {at, "a broken or control UTF-8 character", byte};
      }
      length = c.length;
    }
    at += length;
  }
  return {};
}

void CheckBytes(const Terminal& terminal, std::string_view out) {
  const ByteFault fault = FindByteFault(terminal, out);
  if (fault.what != nullptr) {
    mirvak::fuzz::Fail(kTarget, std::string(fault.what) + " (" + std::to_string(fault.byte) +
                                    ") at byte " + std::to_string(fault.at));
  }
}

struct CellFault {
  int column = 0;
  int row = 0;
  const char* what = nullptr;
};

// The glyph a terminal shows for `code`: its Unicode scalar, or on an ASCII
// terminal the code itself for ASCII and any printable look-alike else.
__attribute__((no_sanitize("coverage"))) bool ShowsGlyph(char32_t seen, std::uint8_t code,
                                                         bool utf8) {
  if (utf8) return seen == mirvak::fuzz::Cp437Scalar(code);
  if (code >= 0x20 && code < 0x7F) return seen == code;
  return seen >= 0x20 && seen < 0x7F;
}

// Every drawn cell as libvterm shows it.
__attribute__((no_sanitize("coverage"))) CellFault FindCellFault(const Terminal& terminal,
                                                                 const mirvak::fuzz::Vterm& term,
                                                                 const mirvak::ScreenModel& model) {
  const mirvak::TerminalCapabilities& caps = terminal.caps;
  const mirvak::Cell* cell = model.cells.data();
  for (int row = 1; row <= model.height; ++row) {
    for (int column = 1; column <= model.width; ++column, ++cell) {
      if (!cell->drawn) continue;
      if (column == model.width && row == model.height && !caps.last_cell_safe) continue;
      const mirvak::fuzz::VtermCell seen = term.At(column, row);
      const int foreground = cell->attribute & 0x0F;
      const int background = (cell->attribute >> 4) & 0x07;
      const int want_background = caps.colours == 0 || background == 0 ? -1 : kPcToAnsi[background];
      const int want_foreground =
          caps.colours == 0 ? -1 : kPcToAnsi[foreground & 7] | (foreground & 8);
      if (seen.background != want_background) return {column, row, "background"};
      if (mirvak::fuzz::IsBlankCode(cell->character)) {
        // The blank glyphs (0, 32 and 255) look alike: one may stand for another.
        if (seen.character != 0 && seen.character != U' ' && seen.character != 0xA0) {
          return {column, row, "blank"};
        }
        continue;
      }
      if (!ShowsGlyph(seen.character, cell->character, terminal.utf8)) {
        return {column, row, "glyph"};
      }
      if (seen.foreground != want_foreground) return {column, row, "foreground"};
      if (seen.blink != ((cell->attribute & 0x80) != 0)) return {column, row, "blink"};
    }
  }
  return {};
}

void CheckShown(const Terminal& terminal, const mirvak::fuzz::Vterm& term,
                const mirvak::ScreenModel& model, const char* when) {
  const CellFault fault = FindCellFault(terminal, term, model);
  if (fault.what != nullptr) {
    mirvak::fuzz::Fail(kTarget, std::string(fault.what) + " at " + std::to_string(fault.column) +
                                    "," + std::to_string(fault.row) + when);
  }
}

// The last row with a drawn glyph that is no blank; 0 for none.
int LastRowWithText(const mirvak::ScreenModel& model) {
  for (int row = model.height; row >= 1; --row) {
    for (int column = 1; column <= model.width; ++column) {
      const mirvak::Cell& cell =
          model.cells[static_cast<std::size_t>((row - 1) * model.width + column - 1)];
      if (cell.drawn && !mirvak::fuzz::IsBlankCode(cell.character)) return row;
    }
  }
  return 0;
}

const Terminal& MadeTerminal(int mix, bool utf8) {
  static std::map<int, Terminal> made;
  const int key = mix * 2 + (utf8 ? 1 : 0);
  auto found = made.find(key);
  if (found == made.end()) {
    const std::string name = EntryName(mix);
    mirvak::TerminalCapabilities caps = mirvak::LoadTerminalCapabilities(name.c_str(), -1);
    // Every entry made here has cursor addressing: a stand-in means it was not found.
    FUZZ_CHECK(kTarget, !(caps == mirvak::Ecma48Capabilities()), "entry " + name + " not loaded");
    found = made.emplace(key, Describe(std::move(caps), utf8)).first;
  }
  return found->second;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  mirvak::fuzz::KeepPathsOfTheStart(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  // The system's entries first, before the made ones' folder is looked in.
  static const std::vector<Terminal> terminals = LoadSystemTerminals();
  static const bool compiled = (CompileEntries(), true);
  (void)compiled;
  static auto model = std::make_unique<ScreenModel>();
  fuzz::ByteReader input(data, size);
  const std::uint8_t kind = input.Byte();
  const bool large = (kind & 0x80) != 0;
  const int width = large ? 1 + input.Byte() : 1 + input.Byte() % 100;
  const int height = large ? 1 + input.Byte() % 100 : 1 + input.Byte() % 40;
  const int choice = (kind & 0x3F) % 16;
  const Terminal* chosen = &terminals[static_cast<std::size_t>(choice % 8)];
  if (choice >= 8) {
    chosen = &MadeTerminal(static_cast<int>(input.Number(2)) % kMixes, (kind & 0x40) != 0);
  }
  if ((kind & 0x7F) == 0x3F) {
    const std::string name = input.Counted();
    const bool safe = ReferenceNameSafe(name);
    FUZZ_CHECK(kTarget, IsTerminalNameSafe(name) == safe, "IsTerminalNameSafe(\"" + name + "\")");
    if (!safe && name.find('\0') == std::string::npos) {
      FUZZ_CHECK(kTarget, LoadTerminalCapabilities(name.c_str(), -1) == Ecma48Capabilities(),
                 "an unsafe terminal name gave other than the stand-ins");
    }
  }
  const Terminal& terminal = *chosen;
  ResetScreen(*model, width, height);
  const auto renderer = std::make_unique<Renderer>(
      terminal.caps, terminal.utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii, width, height);
  const auto term = std::make_unique<fuzz::Vterm>(width, height);

  const auto render = [&] {
    const std::string out = renderer->Present(*model, FramePoint::kBeforeKeys);
    CheckBytes(terminal, out);
    // Without bce the renderer erases in the default background only, which
    // libvterm (always bce) then shows alike.
    term->Feed(out);
    CheckShown(terminal, *term, *model, "");
    FUZZ_CHECK(
        kTarget,
        term->CursorColumn() == model->cursor_column && term->CursorRow() == model->cursor_row,
        "the cursor");
    FUZZ_CHECK(kTarget, renderer->Present(*model, FramePoint::kBeforeKeys).empty(),
               "a frame with nothing changed sent bytes");
  };
  while (!input.empty()) {
    const std::uint8_t operation = input.Byte();
    const std::uint8_t attribute = input.Byte();
    switch (operation % 8) {
      case 0:
        renderer->Clear(*model, attribute);
        break;
      case 1: {
        const int column = input.Byte() % (width + 2);
        const int row = input.Byte() % (height + 2);
        renderer->MoveCursor(*model, column, row);
        break;
      }
      case 2:
        // A change the renderer is not told of: the cell compare finds it.
        ScrollModelUp(*model, attribute);
        break;
      case 3:
        render();
        break;
      case 4:  // a run of text, as a console write makes it
        renderer->Write(*model, input.Counted(), attribute, false);
        break;
      default: {
        const auto character = static_cast<char>(input.Byte());
        renderer->Write(*model, std::string_view(&character, 1), attribute, false);
        break;
      }
    }
  }
  render();

  // A signal now: the ending leaves the content and puts the cursor below it.
  const int text_rows = LastRowWithText(*model);
  const int column = text_rows > 0 ? 1 : term->CursorColumn();
  const int row = text_rows > 0 ? std::min(text_rows + 1, height) : term->CursorRow();
  term->Feed(renderer->SignalEnding(*model));
  CheckShown(terminal, *term, *model, " after the signal ending");
  FUZZ_CHECK(kTarget, term->CursorColumn() == column && term->CursorRow() == row,
             "the signal ending left the cursor at " + std::to_string(term->CursorColumn()) + "," +
                 std::to_string(term->CursorRow()) + ", not " + std::to_string(column) + "," +
                 std::to_string(row));
  return 0;
}
