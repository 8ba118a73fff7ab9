#include "console/key_decoder.h"

#include "console/cp437.h"

namespace mirvak {
namespace {

using Kind = DecodedKey::Kind;

constexpr unsigned char kEscape = 27;

// A control sequence longer than this without its final byte is noise, not a
// key; dropping it keeps the reader's buffer from filling up with it.
constexpr std::size_t kMaxSequence = 32;

DecodedKey NeedMore() {
  return DecodedKey{Kind::kNeedMore, 0, 0, 0};
}
DecodedKey Character(std::size_t consumed, std::uint8_t code) {
  return DecodedKey{Kind::kKey, consumed, code, 0};
}
DecodedKey Extended(std::size_t consumed, std::uint8_t scan_code) {
  return DecodedKey{Kind::kKey, consumed, 0, scan_code};
}
DecodedKey Dropped(std::size_t consumed) {
  return DecodedKey{Kind::kDropped, consumed, 0, 0};
}

// The one modifier that decides a PC key code. With several held, Alt wins
// over Ctrl and Ctrl over Shift, as on the PC keyboard; Meta alone counts as
// none.
enum class Modifier { kNone, kShift, kCtrl, kAlt };

// From the xterm modifier parameter: 1 + (1 Shift | 2 Alt | 4 Ctrl | 8 Meta).
Modifier ModifierFromParameter(int parameter) {
  if (parameter <= 1) return Modifier::kNone;
  const int bits = parameter - 1;
  if (bits & 2) return Modifier::kAlt;
  if (bits & 4) return Modifier::kCtrl;
  if (bits & 1) return Modifier::kShift;
  return Modifier::kNone;
}

// The cursor and editing keys, with their plain, Ctrl and Alt scan codes
// (Shift gives the plain code).
enum class Navigation {
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete
};

struct NavigationCodes {
  std::uint8_t plain, ctrl, alt;
};
constexpr NavigationCodes kNavigationCodes[] = {
    {71, 119, 151},  // Home
    {72, 141, 152},  // Up
    {73, 132, 153},  // PgUp
    {75, 115, 155},  // Left
    {77, 116, 157},  // Right
    {79, 117, 159},  // End
    {80, 145, 160},  // Down
    {81, 118, 161},  // PgDn
    {82, 146, 162},  // Insert
    {83, 147, 163},  // Delete
};

std::uint8_t NavigationScan(Navigation key, Modifier modifier) {
  const NavigationCodes& codes = kNavigationCodes[static_cast<int>(key)];
  switch (modifier) {
    case Modifier::kCtrl:
      return codes.ctrl;
    case Modifier::kAlt:
      return codes.alt;
    default:
      return codes.plain;
  }
}

// F1 to F10 come in blocks of ten per modifier; F11 and F12 came later and
// have pairs of their own. Indexed by Modifier.
constexpr std::uint8_t kF1[] = {59, 84, 94, 104};
constexpr std::uint8_t kF11[] = {133, 135, 137, 139};

std::uint8_t FunctionScan(int number, Modifier modifier) {
  const int m = static_cast<int>(modifier);
  return static_cast<std::uint8_t>(number <= 10 ? kF1[m] + number - 1 : kF11[m] + number - 11);
}

// Cursor keys by the final byte of `ESC [ X` and `ESC O X`.
bool NavigationForFinal(unsigned char final, Navigation& key) {
  static constexpr char kFinals[] = "ABCDHF";
  static constexpr Navigation kKeys[] = {Navigation::kUp,   Navigation::kDown, Navigation::kRight,
                                         Navigation::kLeft, Navigation::kHome, Navigation::kEnd};
  for (int i = 0; kFinals[i] != 0; ++i) {
    if (kFinals[i] == final) {
      key = kKeys[i];
      return true;
    }
  }
  return false;
}

// rxvt's arrows with a lowercase final, `a` to `d`.
constexpr Navigation kLowercaseArrows[] = {Navigation::kUp, Navigation::kDown, Navigation::kRight,
                                           Navigation::kLeft};

// The keys of `ESC [ n ~`: navigation (number <= 8) or function keys.
bool KeyForTildeNumber(int number, Navigation& key, int& function) {
  function = 0;
  switch (number) {
    case 1:
    case 7:
      key = Navigation::kHome;
      return true;
    case 2:
      key = Navigation::kInsert;
      return true;
    case 3:
      key = Navigation::kDelete;
      return true;
    case 4:
    case 8:
      key = Navigation::kEnd;
      return true;
    case 5:
      key = Navigation::kPageUp;
      return true;
    case 6:
      key = Navigation::kPageDown;
      return true;
    default:
      break;
  }
  // F1 to F12 are 11 to 15, 17 to 21, 23 and 24.
  if (number >= 11 && number <= 15) {
    function = number - 10;
  } else if (number >= 17 && number <= 21) {
    function = number - 11;
  } else if (number == 23 || number == 24) {
    function = number - 12;
  }
  return function != 0;
}

// The PC's Alt scan codes for the keys of the main block, by the character
// the key types without Shift (letters in either case).
std::uint8_t AltScan(unsigned char byte) {
  static constexpr char kRows[][11] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {16, 30, 44};
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; kRows[row][i] != 0; ++i) {
      if (kRows[row][i] == byte) return static_cast<std::uint8_t>(kRowStart[row] + i);
    }
  }
  if (byte >= '1' && byte <= '9') return static_cast<std::uint8_t>(120 + byte - '1');
  static constexpr char kOthers[] = "0-=[];'`\\,./";
  static constexpr std::uint8_t kOtherScans[] = {129, 130, 131, 26, 27, 39, 40, 41, 43, 51, 52, 53};
  static_assert(sizeof(kOthers) - 1 == sizeof(kOtherScans), "one scan code per character");
  for (int i = 0; kOthers[i] != 0; ++i) {
    if (kOthers[i] == byte) return kOtherScans[i];
  }
  return 0;
}

// Alt with a byte typed after ESC. Alt with Backspace, Enter and Tab have PC
// codes; other Alt combinations make no key, as on the PC.
DecodedKey AltKey(unsigned char byte) {
  switch (byte) {
    case 8:
    case 127:
      return Extended(2, 14);
    case 13:
      return Extended(2, 28);
    case 9:
      return Extended(2, 165);
    default:
      break;
  }
  const std::uint8_t scan = byte >= 32 && byte <= 126 ? AltScan(byte) : 0;
  return scan != 0 ? Extended(2, scan) : Dropped(2);
}

// The numeric parameters of a control sequence, 0 where omitted.
struct Parameters {
  int values[4] = {};
  int count = 0;        // fields present: "" has 0, "1;5" has 2
  bool numeric = true;  // only digits and ';', at most four fields
};

Parameters ParseParameters(const unsigned char* bytes, std::size_t count) {
  Parameters parameters;
  if (count == 0) return parameters;
  parameters.count = 1;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char byte = bytes[i];
    if (byte == ';') {
      if (parameters.count == 4) {
        parameters.numeric = false;
        break;
      }
      ++parameters.count;
    } else if (byte >= '0' && byte <= '9') {
      int& value = parameters.values[parameters.count - 1];
      if (value < 10000) value = value * 10 + (byte - '0');
    } else {
      parameters.numeric = false;  // private markers, sub-parameters
      break;
    }
  }
  return parameters;
}

// The modifier of `X`, `1 ; m X` (both sequences) and `m X` (SS3 only, where
// some terminals put the modifier alone). false for other parameters.
bool ModifierOfCursorForm(const Parameters& parameters, bool lone_modifier, Modifier& modifier) {
  modifier = Modifier::kNone;
  if (!parameters.numeric) return false;
  if (parameters.count == 0) return true;
  if (parameters.count == 1) {
    if (lone_modifier) modifier = ModifierFromParameter(parameters.values[0]);
    return lone_modifier || parameters.values[0] <= 1;
  }
  if (parameters.count == 2 && parameters.values[0] <= 1) {
    modifier = ModifierFromParameter(parameters.values[1]);
    return true;
  }
  return false;
}

// A complete `ESC [ ... final` of `length` bytes, parameters in between.
DecodedKey FromControlSequence(const Parameters& parameters, unsigned char final,
                               std::size_t length) {
  Modifier modifier = Modifier::kNone;
  Navigation key = Navigation::kHome;
  int function = 0;
  if (NavigationForFinal(final, key)) {
    if (!ModifierOfCursorForm(parameters, false, modifier)) return Dropped(length);
    return Extended(length, NavigationScan(key, modifier));
  }
  if (final >= 'P' && final <= 'S') {  // modified F1 to F4
    if (!ModifierOfCursorForm(parameters, false, modifier)) return Dropped(length);
    return Extended(length, FunctionScan(final - 'P' + 1, modifier));
  }
  if (final == 'Z') {  // Shift-Tab
    if (!ModifierOfCursorForm(parameters, false, modifier)) return Dropped(length);
    return Extended(length, 15);
  }
  if (final >= 'a' && final <= 'd' && parameters.count == 0) {  // rxvt Shift+arrows
    return Extended(length, NavigationScan(kLowercaseArrows[final - 'a'], Modifier::kNone));
  }
  // `n ; m ~`, and rxvt's `n $` (Shift), `n ^` (Ctrl) and `n @` (Ctrl+Shift).
  const bool rxvt = final == '$' || final == '^' || final == '@';
  if ((final == '~' || rxvt) && parameters.numeric && parameters.count >= 1 &&
      parameters.count <= (rxvt ? 1 : 2) &&
      KeyForTildeNumber(parameters.values[0], key, function)) {
    if (rxvt) {
      modifier = final == '$' ? Modifier::kShift : Modifier::kCtrl;
    } else if (parameters.count == 2) {
      modifier = ModifierFromParameter(parameters.values[1]);
    }
    if (function != 0) return Extended(length, FunctionScan(function, modifier));
    return Extended(length, NavigationScan(key, modifier));
  }
  return Dropped(length);
}

// After `ESC [` (at bytes[0] == ESC). A malformed sequence ends before the
// first byte that cannot belong to it, which is left for the next key.
DecodedKey DecodeControlSequence(const unsigned char* bytes, std::size_t count,
                                 bool more_may_follow) {
  if (count == 2) return more_may_follow ? NeedMore() : Extended(2, AltScan('['));
  // The linux console's F1 to F5: `ESC [ [ A` to `ESC [ [ E`.
  if (bytes[2] == '[') {
    if (count == 3) return more_may_follow ? NeedMore() : Dropped(3);
    const unsigned char last = bytes[3];
    if (last >= 'A' && last <= 'E') {
      return Extended(4, FunctionScan(last - 'A' + 1, Modifier::kNone));
    }
    return Dropped(last >= 0x20 && last <= 0x7E ? 4 : 3);
  }
  const std::size_t limit = count < kMaxSequence ? count : kMaxSequence;
  std::size_t i = 2;
  while (i < limit && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t parameters_end = i;
  const Parameters parameters = ParseParameters(bytes + 2, parameters_end - 2);
  // rxvt ends modified keys with '$', which is otherwise an intermediate byte.
  if (i < limit && bytes[i] == '$' && parameters.numeric) {
    return FromControlSequence(parameters, '$', i + 1);
  }
  while (i < limit && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == kMaxSequence) return Dropped(kMaxSequence);
  if (i == count) return more_may_follow ? NeedMore() : Dropped(count);
  const unsigned char final = bytes[i];
  if (final < 0x40 || final > 0x7E) {
    return i == 2 ? Extended(2, AltScan('[')) : Dropped(i);
  }
  if (i != parameters_end) return Dropped(i + 1);  // intermediates: no key uses them
  return FromControlSequence(parameters, final, i + 1);
}

// A complete `ESC O ... final` of `length` bytes.
DecodedKey FromSingleShift(const Parameters& parameters, unsigned char final, std::size_t length) {
  Modifier modifier = Modifier::kNone;
  Navigation key = Navigation::kHome;
  if (NavigationForFinal(final, key)) {
    if (!ModifierOfCursorForm(parameters, true, modifier)) return Dropped(length);
    return Extended(length, NavigationScan(key, modifier));
  }
  if (final >= 'P' && final <= 'S') {
    if (!ModifierOfCursorForm(parameters, true, modifier)) return Dropped(length);
    return Extended(length, FunctionScan(final - 'P' + 1, modifier));
  }
  if (parameters.count != 0) return Dropped(length);
  if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrows
    return Extended(length, NavigationScan(kLowercaseArrows[final - 'a'], Modifier::kCtrl));
  }
  // The application keypad.
  if (final == 'M') return Character(length, 13);
  if (final == 'X') return Character(length, '=');
  if (final >= 'j' && final <= 'y') return Character(length, "*+,-./0123456789"[final - 'j']);
  return Dropped(length);
}

// After `ESC O`. Alone it is Alt+O.
DecodedKey DecodeSingleShift(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count == 2) return more_may_follow ? NeedMore() : Extended(2, AltScan('o'));
  const std::size_t limit = count < kMaxSequence ? count : kMaxSequence;
  std::size_t i = 2;
  while (i < limit && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  if (i == kMaxSequence) return Dropped(kMaxSequence);
  if (i == count) return more_may_follow ? NeedMore() : Dropped(count);
  const unsigned char final = bytes[i];
  if (final < 0x40 || final > 0x7E) return i == 2 ? Extended(2, AltScan('o')) : Dropped(i);
  return FromSingleShift(ParseParameters(bytes + 2, i - 2), final, i + 1);
}

// One UTF-8 sequence, as its code page 437 character.
DecodedKey DecodeUtf8(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  const unsigned char lead = bytes[0];
  std::size_t length = 0;
  char32_t scalar = 0;
  // The range of the second byte rules out overlong forms, surrogates and
  // values past U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    scalar = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    scalar = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    scalar = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return Dropped(1);
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i == count) return more_may_follow ? NeedMore() : Dropped(count);
    const unsigned char byte = bytes[i];
    const bool fits = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
    if (!fits) return Dropped(1);
    scalar = (scalar << 6) | (byte & 0x3F);
  }
  const int code = Cp437FromUnicode(scalar);
  // The glyphs of the control codes would read as control keys.
  if (code < 32 || code == 127) return Dropped(length);
  return Character(length, static_cast<std::uint8_t>(code));
}

DecodedKey DecodeEscape(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count == 1) return more_may_follow ? NeedMore() : Character(1, kEscape);
  const unsigned char next = bytes[1];
  if (next == '[') return DecodeControlSequence(bytes, count, more_may_follow);
  if (next == 'O') return DecodeSingleShift(bytes, count, more_may_follow);
  // Escape pressed twice: the first is a key of its own, the second starts over.
  if (next == kEscape) return Character(1, kEscape);
  if (next >= 0x80) {
    // Alt with a character beyond ASCII has no PC code: drop both.
    const DecodedKey character = DecodeUtf8(bytes + 1, count - 1, more_may_follow);
    if (character.kind == Kind::kNeedMore) return character;
    return Dropped(1 + character.consumed);
  }
  return AltKey(next);
}

}  // namespace

DecodedKey DecodeKey(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count == 0) return NeedMore();
  const unsigned char byte = bytes[0];
  if (byte == kEscape) return DecodeEscape(bytes, count, more_may_follow);
  if (byte >= 0x80) return DecodeUtf8(bytes, count, more_may_follow);
  if (byte == 0) return Extended(1, 3);     // Ctrl-Space, the PC's Ctrl-@
  if (byte == 127) return Character(1, 8);  // Backspace on most terminals
  return Character(1, byte);
}

}  // namespace mirvak
