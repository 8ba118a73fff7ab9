// Where the console's screen goes, chosen once at start: a terminal kept
// identical to the screen model (renderer.h), or a plain transcript for
// anything else (transcript.h). The console changes the model only through
// its output, so that the output sees every change.
#pragma once

#include <cstddef>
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

  // Each applies the model's own function (screen_model.h) to `screen`.
  // `placeholder` marks cells that stand in for text still to come.
  virtual void Clear(ScreenModel& screen, std::uint8_t attribute) = 0;
  virtual void MoveCursor(ScreenModel& screen, int column, int row) = 0;
  virtual void Write(ScreenModel& screen, std::string_view text, std::uint8_t attribute,
                     bool placeholder) = 0;

  // This frame's bytes: what changed since the last frame; at the end, also
  // what puts the terminal's attributes back to its defaults.
  virtual std::string Present(const ScreenModel& screen, FramePoint point) = 0;

  // What ends the output when a signal cuts the run short after a frame of
  // `screen`, so that the shell's next output starts on a row of its own.
  // A signal handler may not build it, so every ending is the start of one
  // string the output made at its start, and the handler writes as many of
  // its bytes as the last frame's ending has. An ending for text further
  // down is longer, so while a frame is in flight the longer of the endings
  // before and after it is safe, whatever part of the frame has arrived.
  virtual std::string_view SignalEnding(const ScreenModel& screen) const = 0;
};

// The code page 437 codes that show as a blank: 32, 0 and 255.
inline bool IsBlankGlyph(std::uint8_t code) {
  return code == ' ' || code == 0 || code == 255;
}

// Appends the glyph of `code`: UTF-8, an ASCII look-alike, or the byte itself
// for a code page 437 terminal. Never a control byte: codes below 32 and 127
// are controls there too, so they go as look-alikes.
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
