// The terminal renderer after any console operations, a frame of any number
// of them at a time, on several terminals.
// The bytes it sends hold no control byte but those it means to send: escape
// sequences, CR, LF, BS, BEL and the control bytes of the terminal's own
// sequences; glyphs are printable ASCII or whole UTF-8 characters that are no
// controls, so no byte of a cell's text ever acts as a control. On terminals
// with cursor addressing, libvterm fed those bytes shows every drawn cell of
// the model and its cursor; a second render with nothing changed sends nothing.
//
// Input: the terminal (1 byte), the width and height (1 byte each), then
// operations of an opcode byte and its arguments until the input ends.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/renderer.h"
#include "console/screen_model.h"
#include "console/terminal_capabilities.h"
#include "fuzz_support.h"
#include "tools/cp437_glyph.h"
#include "tools/terminal_screen.h"

namespace {

using mirvak::testing::GlyphOf;

constexpr char kTarget[] = "renderer";
constexpr int kPcToAnsi[] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Terminal {
  mirvak::TerminalCapabilities caps;
  bool utf8;
  std::string controls;  // the control bytes of its own sequences, ESC aside
};

std::vector<Terminal> LoadTerminals() {
  struct Kind {
    const char* term;  // null: the ECMA-48 stand-ins
    bool utf8;
  };
  const Kind kinds[] = {{"xterm-256color", true},  {"xterm", true}, {"screen", true},
                        {"vt100", true},           {nullptr, true}, {"ansi", true},
                        {"xterm-256color", false}, {"linux", false}};
  std::vector<Terminal> terminals;
  for (const Kind& kind : kinds) {
    Terminal terminal{kind.term != nullptr ? mirvak::LoadTerminalCapabilities(kind.term, -1)
                                           : mirvak::Ecma48Capabilities(),
                      kind.utf8, ""};
    const mirvak::TerminalCapabilities& caps = terminal.caps;
    std::string all = caps.clear_screen + caps.reset_attributes + caps.bold + caps.blink +
                      caps.bell + caps.scroll_forward + caps.cursor_address;
    for (const std::string& sequence : caps.foreground) all += sequence;
    for (const std::string& sequence : caps.background) all += sequence;
    for (const char c : all) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 || byte == 0x7F) && byte != 0x1B) terminal.controls += c;
    }
    terminals.push_back(terminal);
  }
  return terminals;
}

// The length of the escape sequence at `at`, or 0 when it is none.
std::size_t EscapeLength(std::string_view out, std::size_t at) {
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

// The length of the printable UTF-8 character at `at`, or 0.
std::size_t CharacterLength(std::string_view out, std::size_t at) {
  const auto lead = static_cast<unsigned char>(out[at]);
  std::size_t length = 0;
  char32_t scalar = 0;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    scalar = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    scalar = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > out.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(out[at + i]);
    if ((byte & 0xC0) != 0x80) return 0;
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (scalar < kSmallest[length] || scalar > 0x10FFFF) return 0;
  if (scalar >= 0xD800 && scalar <= 0xDFFF) return 0;
  if (scalar <= 0x9F) return 0;  // the C1 controls
  return length;
}

void CheckBytes(const Terminal& terminal, std::string_view out) {
  for (std::size_t at = 0; at < out.size();) {
    const auto byte = static_cast<unsigned char>(out[at]);
    std::size_t length = 1;
    if (byte == 0x1B) {
      length = EscapeLength(out, at);
      FUZZ_CHECK(kTarget, length != 0, "a lone or broken escape at byte " + std::to_string(at));
    } else if (byte < 0x20 || byte == 0x7F) {
      const bool meant = byte == 7 || byte == 8 || byte == 10 || byte == 13 ||
                         terminal.controls.find(static_cast<char>(byte)) != std::string::npos;
      FUZZ_CHECK(kTarget, meant,
                 "control byte " + std::to_string(byte) + " at byte " + std::to_string(at));
    } else if (byte >= 0x80) {
      FUZZ_CHECK(kTarget, terminal.utf8, "a byte beyond ASCII on an ASCII terminal");
      length = CharacterLength(out, at);
      FUZZ_CHECK(kTarget, length != 0,
                 "a broken or control UTF-8 character at byte " + std::to_string(at));
    }
    at += length;
  }
}

bool IsBlank(std::uint8_t code) {
  return code == ' ' || code == 0 || code == 255;
}

// Every drawn cell and the cursor, as libvterm shows them.
void CheckShown(const Terminal& terminal, const mirvak::testing::TerminalScreen& term,
                const mirvak::ScreenModel& model) {
  const mirvak::TerminalCapabilities& caps = terminal.caps;
  for (int row = 1; row <= model.height; ++row) {
    for (int column = 1; column <= model.width; ++column) {
      const mirvak::Cell& cell = mirvak::CellAt(model, column, row);
      if (!cell.drawn) continue;
      if (column == model.width && row == model.height && !caps.last_cell_safe) continue;
      const mirvak::testing::CellView seen = term.Cell(row, column);
      const int foreground = cell.attribute & 0x0F;
      const int background = (cell.attribute >> 4) & 0x07;
      const int want_background = caps.colours == 0 || background == 0 ? -1 : kPcToAnsi[background];
      const int want_foreground =
          caps.colours == 0 ? -1 : kPcToAnsi[foreground & 7] | (foreground & 8);
      const std::string where = " at " + std::to_string(column) + "," + std::to_string(row);
      FUZZ_CHECK(kTarget, seen.background == want_background, "background" + where);
      if (IsBlank(cell.character)) {
        // The blank glyphs (0, 32 and 255) look alike: one may stand for another.
        FUZZ_CHECK(kTarget,
                   seen.character == 0 || seen.character == GlyphOf(0, terminal.utf8) ||
                       seen.character == GlyphOf(' ', terminal.utf8) ||
                       seen.character == GlyphOf(255, terminal.utf8),
                   "blank" + where);
        continue;
      }
      FUZZ_CHECK(kTarget, seen.character == GlyphOf(cell.character, terminal.utf8),
                 "glyph" + where);
      FUZZ_CHECK(kTarget, seen.foreground == want_foreground, "foreground" + where);
      FUZZ_CHECK(kTarget, seen.blink == ((cell.attribute & 0x80) != 0), "blink" + where);
    }
  }
  FUZZ_CHECK(kTarget,
             term.Cursor().column == model.cursor_column && term.Cursor().row == model.cursor_row,
             "the cursor");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  static const std::vector<Terminal> terminals = LoadTerminals();
  static auto model = std::make_unique<ScreenModel>();
  fuzz::ByteReader input(data, size);
  const Terminal& terminal = terminals[input.Byte() % terminals.size()];
  const int width = 1 + input.Byte() % 100;
  const int height = 1 + input.Byte() % 40;
  ResetScreen(*model, width, height);
  const auto renderer = std::make_unique<Renderer>(
      terminal.caps, terminal.utf8 ? GlyphSet::kUtf8 : GlyphSet::kAscii, width, height);
  const auto term =
      std::make_unique<testing::TerminalScreen>(width, height, testing::BoldColours::kBright);

  const auto render = [&] {
    const std::string out = renderer->Present(*model, FramePoint::kBeforeKeys);
    CheckBytes(terminal, out);
    // Without bce the renderer erases in the default background only, which
    // libvterm (always bce) then shows alike.
    term->Feed(out);
    CheckShown(terminal, *term, *model);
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
  return 0;
}
