// The console in its plain form, as a run whose output is no terminal gets
// it: screen texts with pipe colour codes, control codes and code page 437
// bytes drawn as the program draws its screen, the input field read from keys
// (from a pipe, or from a terminal, whose keys are echoed), more texts under
// it, and the end of the run, whose frame writes the rest. The transcript's
// bytes, captured from its writes, keep the README's promise, checked on a
// PC screen of the target's own (console_support.h), not the program's: only
// printable text in the locale's form (valid UTF-8 with the code page's
// glyphs, the code page's own bytes, or printable ASCII) and line ends, no
// escape or other control byte but the echo's BS, blank, BS; and its lines,
// each erase of the echo taken back, are each row of the screen once, in
// order, as it stands when the program has left it for good: the rows that
// scrolled off the top, then the screen's rows down to the lower of the row
// above the cursor and the last row with text, placeholder cells left out and
// trailing blanks dropped. So the field's row, the message in its box, shows
// once, without its fill. The locale's glyph set follows LC_ALL, LC_CTYPE and
// LANG as locale_charset.h says, checked on its own too.
//
// Input: a flags byte (bit 0: keys from a terminal), LC_ALL, LC_CTYPE and
// LANG (each a length byte and its bytes, empty for unset), the number of
// texts above the field (1 byte, mod 8) and the texts, the field's column,
// row, length, input and fill colours and fill character (1 byte each), the
// keys (a length byte and its bytes, each byte a printable character, BS or
// DEL), the number of texts under the field (mod 4) and those texts.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/input_field.h"
#include "console/locale_charset.h"
#include "console/pipe_writer.h"
#include "console_support.h"
#include "fuzz_support.h"
#include "host/system_calls.h"
#include "runtime/exit_steps.h"
#include "runtime/failure.h"

namespace {

constexpr char kTarget[] = "transcript";

enum class Glyphs { kAscii, kUtf8, kCp437 };

// The codeset of the first set variable: after the dot, before any "@",
// letters in lower case and digits, nothing else.
Glyphs ReferenceGlyphs(const std::string& lc_all, const std::string& lc_ctype,
                       const std::string& lang) {
  const std::string& name = !lc_all.empty() ? lc_all : !lc_ctype.empty() ? lc_ctype : lang;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return Glyphs::kAscii;
  std::string codeset;
  for (std::size_t i = dot + 1; i < name.size() && name[i] != '@'; ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') codeset += static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) codeset += c;
  }
  if (codeset == "utf8") return Glyphs::kUtf8;
  if (codeset == "ibm437" || codeset == "cp437" || codeset == "437" ||
      codeset == "cspc8codepage437") {
    return Glyphs::kCp437;
  }
  return Glyphs::kAscii;
}

// A variable's value as the environment can hold it: up to the first NUL.
std::string AsVariable(const std::string& value) {
  return value.substr(0, value.find('\0'));
}

void SetVariable(const char* name, const std::string& value) {
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
}

// The transcript's writes, captured: the output is /dev/null, whose writes
// land here instead.
int captured_fd = -1;
std::string captured;
ssize_t (*real_write)(int, const void*, std::size_t) = nullptr;

ssize_t CapturingWrite(int fd, const void* buffer, std::size_t count) {
  if (fd != captured_fd) return real_write(fd, buffer, count);
  captured.append(static_cast<const char*>(buffer), count);
  return static_cast<ssize_t>(count);
}

struct Run {
  std::vector<std::string> above, below;
  std::uint8_t column, row, length, input_colour, fill_colour, fill_character;
  mirvak::ShortString message;
};

void WritePipedLine(const std::string& text) {
  mirvak::WritePiped(mirvak::ShortString(text));
  mirvak::WriteChecked(mirvak::kLineEnd);
}

void Body(void* context) {
  using namespace mirvak;
  Run& run = *static_cast<Run*>(context);
  ClearScreen();
  for (const std::string& text : run.above) WritePipedLine(text);
  MoveCursor(run.column, run.row);
  run.message = ReadMessageField(run.length, run.column, run.row, run.input_colour, run.fill_colour,
                                 run.fill_character);
  WriteChecked(kLineEnd);
  for (const std::string& text : run.below) WritePipedLine(text);
  EndRun(0);
}

// One unit of a transcript line: a glyph as the locale writes it; any
// printable ASCII character where the glyph goes as a look-alike.
constexpr char32_t kAnyLookAlike = 0xFFFFFFFF;

char32_t ExpectedUnit(const mirvak::fuzz::PcCell& cell, Glyphs glyphs) {
  const std::uint8_t code = mirvak::fuzz::IsBlankCode(cell.character) ? ' ' : cell.character;
  switch (glyphs) {
    case Glyphs::kUtf8:
      return mirvak::fuzz::Cp437Scalar(code);
    case Glyphs::kCp437:
      return code >= 0x20 && code != 0x7F ? code : kAnyLookAlike;
    case Glyphs::kAscii:
      break;
  }
  return code >= 0x20 && code < 0x7F ? code : kAnyLookAlike;
}

// A row as the transcript writes it: placeholders left out, cells without
// text as blanks, nothing after the last cell with text.
std::vector<char32_t> ExpectedLine(const mirvak::fuzz::PcCell* cells, int width, Glyphs glyphs) {
  const auto holds_text = [](const mirvak::fuzz::PcCell& cell) {
    return cell.drawn && !cell.placeholder && !mirvak::fuzz::IsBlankCode(cell.character);
  };
  int last = 0;
  for (int i = 0; i < width; ++i) {
    if (holds_text(cells[i])) last = i + 1;
  }
  std::vector<char32_t> line;
  for (int i = 0; i < last; ++i) {
    if (cells[i].placeholder) continue;
    line.push_back(holds_text(cells[i]) ? ExpectedUnit(cells[i], glyphs) : U' ');
  }
  return line;
}

// Splits the transcript into lines of units, each "BS blank BS" taking back
// the unit before it; fails at any byte the promise does not allow.
std::vector<std::vector<char32_t>> ReadLines(const std::string& out, Glyphs glyphs, bool echo) {
  std::vector<std::vector<char32_t>> lines(1);
  for (std::size_t at = 0; at < out.size();) {
    const auto byte = static_cast<unsigned char>(out[at]);
    std::vector<char32_t>& line = lines.back();
    if (byte == '\n') {
      lines.emplace_back();
      ++at;
      continue;
    }
    if (byte == '\b') {
      FUZZ_CHECK(kTarget, echo, "a BS with no echo, at byte " + std::to_string(at));
      FUZZ_CHECK(kTarget, out.compare(at, 3, "\b \b") == 0,
                 "a BS that is no erase, at byte " + std::to_string(at));
      FUZZ_CHECK(kTarget, !line.empty(), "an erase at the start of a line");
      line.pop_back();
      at += 3;
      continue;
    }
    FUZZ_CHECK(kTarget, byte >= 0x20 && byte != 0x7F,
               "control byte " + std::to_string(byte) + " at byte " + std::to_string(at));
    if (glyphs == Glyphs::kUtf8 && byte >= 0x80) {
      const mirvak::fuzz::Utf8Character c = mirvak::fuzz::ReadUtf8(out, at);
      FUZZ_CHECK(kTarget, c.length != 0 && c.scalar > 0x9F,
                 "a broken or control UTF-8 character at byte " + std::to_string(at));
      line.push_back(c.scalar);
      at += c.length;
      continue;
    }
    FUZZ_CHECK(kTarget, glyphs != Glyphs::kAscii || byte < 0x80,
               "a byte beyond ASCII in an ASCII locale, at byte " + std::to_string(at));
    line.push_back(byte);
    ++at;
  }
  FUZZ_CHECK(kTarget, lines.back().empty(), "the transcript does not end with a line end");
  lines.pop_back();
  return lines;
}

bool SameUnit(char32_t seen, char32_t want) {
  if (want == kAnyLookAlike) return seen >= 0x20 && seen < 0x7F;
  return seen == want;
}

std::string LineText(const std::vector<char32_t>& line) {
  std::string text;
  for (const char32_t c : line) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvak;
  static const int output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (real_write == nullptr) {
    real_write = Sys().write;
    Sys().write = CapturingWrite;
    captured_fd = output;
  }
  fuzz::ByteReader input(data, size);
  const bool keys_from_terminal = (input.Byte() & 1) != 0;
  const std::string lc_all = input.Counted();
  const std::string lc_ctype = input.Counted();
  const std::string lang = input.Counted();
  Run run{};
  for (int n = input.Byte() % 8; n > 0; --n) run.above.push_back(input.Counted());
  run.column = static_cast<std::uint8_t>(1 + input.Byte() % 79);
  run.row = static_cast<std::uint8_t>(1 + input.Byte() % 25);
  run.length = static_cast<std::uint8_t>(input.Byte() % (80 - run.column));
  run.input_colour = input.Byte();
  run.fill_colour = input.Byte();
  run.fill_character = input.Byte();
  if (run.fill_character == 7 || run.fill_character == 8 || run.fill_character == 10 ||
      run.fill_character == 13) {
    run.fill_character = 0xF9;
  }
  std::string keys;
  for (const char c : input.Counted()) {
    const auto b = static_cast<std::uint8_t>(c);
    keys += b < 0xE0 ? static_cast<char>(0x20 + b % 95) : b < 0xF0 ? '\b' : '\x7f';
  }
  for (int n = input.Byte() % 4; n > 0; --n) run.below.push_back(input.Counted());

  // The codeset test, on its own and as the console takes it.
  const Glyphs glyphs = ReferenceGlyphs(AsVariable(lc_all), AsVariable(lc_ctype), AsVariable(lang));
  const auto as_set = [](Glyphs g) {
    return g == Glyphs::kUtf8    ? GlyphSet::kUtf8
           : g == Glyphs::kCp437 ? GlyphSet::kCp437
                                 : GlyphSet::kAscii;
  };
  FUZZ_CHECK(kTarget,
             LocaleGlyphs(AsVariable(lc_all).c_str(), AsVariable(lc_ctype).c_str(),
                          AsVariable(lang).c_str()) == as_set(glyphs),
             "LocaleGlyphs(\"" + lc_all + "\", \"" + lc_ctype + "\", \"" + lang + "\")");
  SetVariable("LC_ALL", AsVariable(lc_all));
  SetVariable("LC_CTYPE", AsVariable(lc_ctype));
  SetVariable("LANG", AsVariable(lang));

  // The expected screen, drawn as Body draws it.
  fuzz::PcScreen expected;
  expected.Reset(80, 25);
  std::uint8_t pen = 0x07;
  expected.Clear(pen);
  for (const std::string& text : run.above) {
    fuzz::PutPiped(expected, ShortString(text).view(), pen);
    expected.Put('\r', pen);
    expected.Put('\n', pen);
  }
  // Rows above the cursor are written when the screen scrolls; a field moved
  // above them would be a row written before the program left it.
  if (!expected.gone.empty() && run.row < expected.row)
    run.row = static_cast<std::uint8_t>(expected.row);
  expected.Move(run.column, run.row);
  std::string typed;
  for (const char k : keys) {
    if (k == '\b' || k == '\x7f') {
      if (!typed.empty()) typed.pop_back();
    } else if (typed.size() < run.length) {
      typed += k;
    }
  }
  const std::uint8_t fill_attribute = fuzz::WithColour(pen, run.fill_colour);
  const std::uint8_t input_attribute = fuzz::WithColour(fill_attribute, run.input_colour);
  for (int i = 0; i < run.length; ++i) {
    const bool is_typed = i < static_cast<int>(typed.size());
    expected.At(run.column + i, run.row) =
        fuzz::PcCell{is_typed ? static_cast<std::uint8_t>(typed[static_cast<std::size_t>(i)])
                              : run.fill_character,
                     is_typed ? input_attribute : fill_attribute, true, !is_typed};
  }
  expected.Move(run.column + static_cast<int>(typed.size()), run.row);
  pen = input_attribute;
  expected.Put('\r', pen);
  expected.Put('\n', pen);
  for (const std::string& text : run.below) {
    fuzz::PutPiped(expected, ShortString(text).view(), pen);
    expected.Put('\r', pen);
    expected.Put('\n', pen);
  }

  // The run: keys from a pipe end with a line feed, from a terminal with Enter.
  int keys_in = -1;
  int keys_out = -1;
  if (keys_from_terminal) {
    FUZZ_CHECK(kTarget, openpty(&keys_out, &keys_in, nullptr, nullptr, nullptr) == 0, "no pty");
  } else {
    int ends[2];
    FUZZ_CHECK(kTarget, pipe(ends) == 0, "no pipe");
    keys_in = ends[0];
    keys_out = ends[1];
  }
  captured.clear();
  TakeFailure();
  InitConsole(keys_in, output);
  keys += keys_from_terminal ? '\r' : '\n';
  FUZZ_CHECK(kTarget,
             write(keys_out, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()),
             "the keys did not fit");
  const int ended = fuzz::RunTrapped(Body, &run);
  InstallExitSteps(ExitSteps{});
  close(keys_in);
  close(keys_out);
  FUZZ_CHECK(kTarget, ended == 0, "the run ended with code " + std::to_string(ended));
  FUZZ_CHECK(kTarget, run.message.view() == typed, "the message is not what the keys typed");

  // Every row once: those gone off the top, then the screen's down to the
  // lower of the row above the cursor and the last row with text.
  std::vector<std::vector<char32_t>> want;
  for (const auto& row : expected.gone) want.push_back(ExpectedLine(row.data(), 80, glyphs));
  std::vector<std::vector<char32_t>> rows;
  int last = expected.row - 1;
  for (int r = 1; r <= 25; ++r) {
    rows.push_back(ExpectedLine(&expected.At(1, r), 80, glyphs));
    if (!rows.back().empty()) last = std::max(last, r);
  }
  for (int r = 1; r <= last; ++r) want.push_back(rows[static_cast<std::size_t>(r - 1)]);

  std::vector<std::vector<char32_t>> seen = ReadLines(captured, glyphs, keys_from_terminal);
  // What was echoed keeps its trailing blanks, as typed.
  if (keys_from_terminal) {
    for (auto& line : seen) {
      while (!line.empty() && line.back() == U' ') line.pop_back();
    }
  }
  FUZZ_CHECK(kTarget, seen.size() == want.size(),
             std::to_string(seen.size()) + " lines, not one for each of the " +
                 std::to_string(want.size()) + " rows");
  for (std::size_t i = 0; i < want.size(); ++i) {
    bool same = seen[i].size() == want[i].size();
    for (std::size_t j = 0; same && j < want[i].size(); ++j)
      same = SameUnit(seen[i][j], want[i][j]);
    FUZZ_CHECK(kTarget, same,
               "line " + std::to_string(i + 1) + " \"" + LineText(seen[i]) + "\" is not row \"" +
                   LineText(want[i]) + "\"");
  }
  return 0;
}
