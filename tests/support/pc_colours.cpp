/*
 * Translates terminal cells into PC attribute bytes: foreground in bits 0 to 3, background in 4 to
 * 6, blink in 7. BrightColoursFor() picks from the terminal's name how brightness is shown, and
 * PcAttributeOf() gives nothing for a cell that breaks that convention. DumpPcAttributes() applies
 * it to a whole screen.
 */
#include "support/pc_colours.h"

#include <cstdio>

namespace mirvak::e2e {

namespace {

// Exchanges bits 0 and 2, so 1 becomes 4 and 3 becomes 6. It is its own inverse, so both
// directions share it.
constexpr int kSwapBlueAndRed[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

BrightColours BrightColoursFor(std::string_view term) {
  return term.ends_with("-256color") ? BrightColours::kIndexes8To15 : BrightColours::kBoldPlusIndex;
}

int AnsiIndexForPc(int pc_colour) {
  return kSwapBlueAndRed[pc_colour & 7] | (pc_colour & 8);
}

int PcColourForAnsi(int ansi_index) {
  return kSwapBlueAndRed[ansi_index & 7] | (ansi_index & 8);
}

std::optional<int> PcAttributeOf(const CellView& cell, BrightColours mode) {
  // The default and direct colours are below 0.
  if (cell.reverse || cell.foreground < 0 || cell.foreground > 15 || cell.background < 0 ||
      cell.background > 7) {
    return std::nullopt;
  }
  int foreground = PcColourForAnsi(cell.foreground);
  if (mode == BrightColours::kBoldPlusIndex) {
    // Only bold may brighten here: index 1 with bold gives 4 | 8 = 12, while index 9 is refused.
    if (cell.foreground > 7) return std::nullopt;
    if (cell.bold) foreground |= 8;
  } else if (cell.bold) {
    return std::nullopt;
  }
  // In bold mode, foreground 3 with bold, background 4 and blink give 14 | 0x10 | 0x80 = 0x9E.
  return foreground | (PcColourForAnsi(cell.background) << 4) | (cell.blink ? 0x80 : 0);
}

std::string DescribeCell(const CellView& cell) {
  std::string out = "'" + cell.glyph_utf8 + "'";
  if (cell.character == 0) out += " (erased)";
  out +=
      cell.foreground == kDefaultColour ? " fg default" : " fg " + std::to_string(cell.foreground);
  if (cell.bold) out += "+bold";
  out +=
      cell.background == kDefaultColour ? " bg default" : " bg " + std::to_string(cell.background);
  if (cell.blink) out += " blink";
  if (cell.reverse) out += " reverse";
  if (cell.underline) out += " underline";
  return out;
}

std::string DumpPcAttributes(const TerminalScreen& screen, BrightColours mode) {
  std::string out;
  for (int r = 1; r <= screen.rows(); ++r) {
    char number[16];
    std::snprintf(number, sizeof number, "%2d ", r);
    out += number;
    for (int c = 1; c <= screen.columns(); ++c) {
      const std::optional<int> attribute = PcAttributeOf(screen.Cell(r, c), mode);
      // The dashes stay for a cell without an attribute, keeping columns aligned.
      char hex[4] = "--";
      if (attribute) std::snprintf(hex, sizeof hex, "%02X", *attribute);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

}  // namespace mirvak::e2e
