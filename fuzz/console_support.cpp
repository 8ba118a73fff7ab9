/*
 * Models two text consoles so that their contents can be read cell by cell. One is PcScreen, a
 * grid of code page 437 characters with attribute bytes, written through Put directly or through
 * PutPiped, which turns pipe codes into attribute changes. The other is Vterm, which feeds
 * terminal output to libvterm and reports the resulting cells and cursor. Both count columns and
 * rows from 1. Cp437Scalar and ReadUtf8 give Unicode scalars for either encoding, so characters
 * from the two sides can be compared.
 */
#include "console_support.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mirvak::fuzz {
namespace {

// Code page 437 as the IBM PC's character generator draws it, from its chart.
constexpr char16_t kCp437[256] = {
    // 0x00: the blank, then the glyphs the PC draws for the control codes.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20 to 0x7E: ASCII; 0x7F the house.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 0x80: accented letters and currency signs.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: shades, then the single and double box drawing.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek letters and mathematical signs; 0xFF the no-break space.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// A table typed in by hand is checked against code points anyone can look up.
bool TableChecked() {
  const struct {
    std::uint8_t code;
    char32_t scalar;
  } known[] = {{0xB3, 0x2502}, {0xC4, 0x2500}, {0xDA, 0x250C}, {0xC0, 0x2514},
               {0xE1, 0x00DF}, {0x01, 0x263A}, {0x1B, 0x2190}, {0x7F, 0x2302},
               {0x20, U' '},   {'A', U'A'},    {0xF9, 0x2219}, {0x9B, 0x00A2},
               {0xDB, 0x2588}, {0xFE, 0x25A0}, {0x80, 0x00C7}, {0xAF, 0x00BB}};
  for (const auto& k : known) {
    if (kCp437[k.code] != k.scalar) {
      std::fprintf(stderr, "code page 437 table: code %02X is U+%04X, not U+%04X\n", k.code,
                   static_cast<unsigned>(kCp437[k.code]), static_cast<unsigned>(k.scalar));
      std::abort();
    }
  }
  // Stops before 0x7F, whose entry is the house U+2302 and not the ASCII control character.
  for (int code = 0x20; code < 0x7F; ++code) {
    if (kCp437[code] != static_cast<char16_t>(code)) std::abort();
  }
  return true;
}

}  // namespace

char32_t Cp437Scalar(std::uint8_t code) {
  // The static initialiser runs the check once, before the first lookup; a wrong entry aborts the
  // process.
  static const bool checked = TableChecked();
  (void)checked;
  return kCp437[code];
}

// Skips leading spaces, then takes one optional sign and an optional "$" for hexadecimal. Any
// other character, a trailing space included, makes the whole result 0: " 7" gives 7, "$F" gives
// 15, "1x" gives 0.
std::int32_t CodeNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const bool hexadecimal = i < s.size() && s[i] == '$';
  if (hexadecimal) ++i;
  if (i == s.size()) return 0;
  std::uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return 0;
    // Masking at each digit wraps the value at 32 bits and keeps the 64-bit product from
    // overflowing, so "4294967297" gives 1.
    value = (value * (hexadecimal ? 16 : 10) + static_cast<unsigned>(digit)) & 0xFFFFFFFFu;
  }
  // Two's complement negation; the mask turns "-0" back into 0, as the subtraction alone would
  // leave 0x100000000.
  if (negative) value = (0x100000000u - value) & 0xFFFFFFFFu;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Replaces the foreground and keeps the background in bits 4 to 6. Bit 7 is set only by a colour
// above 15, so a lower one clears it: colour 20 on 0x1F gives 0x94, and colour 7 on that gives
// 0x17.
std::uint8_t WithColour(std::uint8_t attribute, std::uint8_t colour) {
  if (colour > 15) colour = static_cast<std::uint8_t>((colour % 16) | 0x80);
  return static_cast<std::uint8_t>((attribute & 0x70) | colour);
}

void PcScreen::Reset(int w, int h) {
  width = w;
  height = h;
  column = 1;
  row = 1;
  cells.assign(static_cast<std::size_t>(w * h), PcCell{});
  gone.clear();
}

void PcScreen::Clear(std::uint8_t attribute) {
  std::fill(cells.begin(), cells.end(), PcCell{' ', attribute, true, false});
  column = 1;
  row = 1;
  gone.clear();
}

// A target outside the screen is ignored whole; neither coordinate is clamped.
void PcScreen::Move(int to_column, int to_row) {
  if (to_column < 1 || to_row < 1 || to_column > width || to_row > height) return;
  column = to_column;
  row = to_row;
}

void PcScreen::Put(std::uint8_t character, std::uint8_t attribute, bool placeholder) {
  switch (character) {
    case 7:
      return;
    // Moves left without erasing and stops at column 1.
    case 8:
      column = std::max(column - 1, 1);
      return;
    case 13:
      column = 1;
      return;
    // A line feed keeps the column and shares the row advance and scroll below.
    case 10:
      break;
    default:
      At(column, row) = PcCell{character, attribute, true, placeholder};
      if (column < width) {
        ++column;
        return;
      }
      // Filling the last column wraps at once, so a character in the bottom right cell scrolls the
      // screen immediately.
      column = 1;
      break;
  }
  if (row < height) {
    ++row;
    return;
  }
  // The top row must be saved before the copy overwrites it. The cursor stays on the bottom row,
  // which is blanked in the attribute of the character that caused the scroll.
  gone.emplace_back(cells.begin(), cells.begin() + width);
  std::copy(cells.begin() + width, cells.end(), cells.begin());
  std::fill(cells.end() - width, cells.end(), PcCell{' ', attribute, true, false});
}

void PutPiped(PcScreen& screen, std::string_view text, std::uint8_t& attribute) {
  // Every "|" starts a code, one among the two characters of another's too;
  // no character of a code is written.
  std::size_t code_end = 0;
  // In "|1|04" the first code reads "1|", which is 0, and the second reads "04", so the colour
  // ends as 4 and nothing is written. A "|" at the very end reads an empty code, also 0. The
  // attribute carries over to the caller, but a code split between two calls is not joined.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') {
      attribute =
          WithColour(attribute, static_cast<std::uint8_t>(CodeNumber(text.substr(i + 1, 2))));
      code_end = i + 3;
    } else if (i >= code_end) {
      screen.Put(static_cast<std::uint8_t>(text[i]), attribute);
    }
  }
}

// Decodes the character starting at a position that must lie inside the text. Malformed or
// truncated input yields a default Utf8Character. The bytes E2 94 80 give 0x02, then 0x94, then
// 0x2500.
Utf8Character ReadUtf8(std::string_view out, std::size_t at) {
  const auto lead = static_cast<unsigned char>(out[at]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t scalar = 0;
  // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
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
    return {};
  }
  if (at + length > out.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(out[at + i]);
    if ((byte & 0xC0) != 0x80) return {};
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  // Indexed by length, this rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (scalar < kSmallest[length] || scalar > 0x10FFFF) return {};
  if (scalar >= 0xD800 && scalar <= 0xDFFF) return {};
  return {scalar, length};
}

Vterm::Vterm(int columns, int rows) {
  // libvterm takes rows before columns. The state and screen obtained below belong to this
  // terminal and are released with it.
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  state_ = vterm_obtain_state(vt_);
  screen_ = vterm_obtain_screen(vt_);
  // Without the reset, blank cells report an RGB black foreground instead of
  // the default one.
  vterm_screen_reset(screen_, 1);
  // Bold text in one of the first eight colours then reports the bright index, so bold 1 reads as
  // 9.
  vterm_state_set_bold_highbright(state_, 1);
}

Vterm::~Vterm() {
  vterm_free(vt_);
}

void Vterm::Feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

namespace {

// Gives the palette index, -1 for the default colour or -2 for an RGB one. The default is tested
// first because its flag is set alongside the colour's type.
int ColourIndex(const VTermColor& colour, bool background) {
  if (background ? VTERM_COLOR_IS_DEFAULT_BG(&colour) : VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
    return -1;
  }
  return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : -2;
}

}  // namespace

VtermCell Vterm::At(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  // Only the first code point is kept, without combining marks; an erased cell gives 0, not a
  // space.
  return VtermCell{static_cast<char32_t>(cell.chars[0]), ColourIndex(cell.fg, false),
                   ColourIndex(cell.bg, true), cell.attrs.blink != 0};
}

// After the last column is filled, libvterm holds the cursor there until the next character,
// whereas PcScreen has already wrapped.
int Vterm::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return pos.col + 1;
}

int Vterm::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(state_, &pos);
  return pos.row + 1;
}

}  // namespace mirvak::fuzz
