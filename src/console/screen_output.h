// Where the console's screen goes, chosen once when the console starts: a
// terminal kept identical to the screen model (renderer.h), or a plain
// transcript of it for anything else (transcript.h). The console changes the
// model only through its output, which so sees each change as it is made, and
// hands what the output gives at each frame to the terminal in one write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/cp437.h"
#include "console/locale_charset.h"
#include "console/screen_model.h"

namespace mirvak {

// The moments the console presents a frame at.
enum class FramePoint : std::uint8_t {
  kBeforeKeys,      // the program waits for a key next
  kBeforeReport,    // a failure report follows on standard error
  kBeforeLongStep,  // a step that may take a while follows (the program's own)
  kAtEnd,           // the run ends
};

class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;

  // The console's operations, each made on `screen` as the model's own
  // functions make it (screen_model.h). Written cells are placeholders when
  // told: they stand in for text still to come.
  virtual void Clear(ScreenModel& screen, std::uint8_t attribute) = 0;
  virtual void MoveCursor(ScreenModel& screen, int column, int row) = 0;
  virtual void Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
                     bool placeholder) = 0;

  // Appends to `out` what the terminal is to receive now for `screen` at
  // `point`: what changed since the last frame.
  virtual void Present(const ScreenModel& screen, FramePoint point, std::string& out) = 0;

  // The bytes that put the terminal's attributes back to its defaults at the
  // end of the run.
  virtual std::string ResetSequence() const = 0;

  // Appends to `out` what ends the output at once, with no frame, when the
  // run is cut short (by a signal) right after the frame just presented for
  // `screen`, so that what the shell prints next stands on a row of its own;
  // the cells stay as they are. Returns how far down that leaves the cursor:
  // of two such endings, the one that reaches further is the one to use while
  // a frame is on its way, whatever part of the frame has arrived.
  virtual int AppendCutShortEnd(const ScreenModel& screen, std::string& out) const = 0;
};

// The code page 437 codes that show as a blank: 32, 0 and 255.
inline bool IsBlankGlyph(std::uint8_t code) {
  return code == ' ' || code == 0 || code == 255;
}

// Appends the glyph of `code`: its UTF-8 form, its ASCII look-alike, or the
// code itself for a code page 437 terminal, all of them printable and free
// of control bytes (cp437.h): codes below 32 and 127 are controls there, and
// go as their look-alikes.
inline void AppendGlyph(std::string& out, std::uint8_t code, GlyphSet glyphs) {
  switch (glyphs) {
    case GlyphSet::kUtf8:
      out += Cp437ToUtf8(code);
      return;
    case GlyphSet::kCp437:
      if (code >= 32 && code != 127) {
        out += static_cast<char>(code);
        return;
      }
      break;
    case GlyphSet::kAscii:
      break;
  }
  out += Cp437ToAscii(code);
}

}  // namespace mirvak
