#include "console/key_decoder.h"

#include <iterator>

#include "console/cp437.h"
#include "console/key_codes.h"
#include "console/control_codes.h"

namespace mirvak {
namespace {

using Kind = DecodedKey::Kind;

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
  return DecodedKey{Kind::kKey, consumed, kExtendedKey, scan_code};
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

// The keys that terminals send with a modifier.
enum class PcKey {
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  kShiftTab
};

// By PcKey, then by Modifier. Shift gives the plain codes of the cursor and
// editing keys, and every modifier the plain Shift-Tab.
constexpr std::uint8_t kModifiedScans[][4] = {
    // no modifier, Shift, Ctrl, Alt
    {kScanHome, kScanHome, kScanCtrlHome, kScanAltHome},
    {kScanUp, kScanUp, kScanCtrlUp, kScanAltUp},
    {kScanPageUp, kScanPageUp, kScanCtrlPageUp, kScanAltPageUp},
    {kScanLeft, kScanLeft, kScanCtrlLeft, kScanAltLeft},
    {kScanRight, kScanRight, kScanCtrlRight, kScanAltRight},
    {kScanEnd, kScanEnd, kScanCtrlEnd, kScanAltEnd},
    {kScanDown, kScanDown, kScanCtrlDown, kScanAltDown},
    {kScanPageDown, kScanPageDown, kScanCtrlPageDown, kScanAltPageDown},
    {kScanInsert, kScanInsert, kScanCtrlInsert, kScanAltInsert},
    {kScanDelete, kScanDelete, kScanCtrlDelete, kScanAltDelete},
    {kScanF1, kScanShiftF1, kScanCtrlF1, kScanAltF1},
    {kScanF2, kScanShiftF2, kScanCtrlF2, kScanAltF2},
    {kScanF3, kScanShiftF3, kScanCtrlF3, kScanAltF3},
    {kScanF4, kScanShiftF4, kScanCtrlF4, kScanAltF4},
    {kScanF5, kScanShiftF5, kScanCtrlF5, kScanAltF5},
    {kScanF6, kScanShiftF6, kScanCtrlF6, kScanAltF6},
    {kScanF7, kScanShiftF7, kScanCtrlF7, kScanAltF7},
    {kScanF8, kScanShiftF8, kScanCtrlF8, kScanAltF8},
    {kScanF9, kScanShiftF9, kScanCtrlF9, kScanAltF9},
    {kScanF10, kScanShiftF10, kScanCtrlF10, kScanAltF10},
    {kScanF11, kScanShiftF11, kScanCtrlF11, kScanAltF11},
    {kScanF12, kScanShiftF12, kScanCtrlF12, kScanAltF12},
    {kScanShiftTab, kScanShiftTab, kScanShiftTab, kScanShiftTab},
};
static_assert(std::size(kModifiedScans) == static_cast<std::size_t>(PcKey::kShiftTab) + 1,
              "one row per key");

std::uint8_t ScanOf(PcKey key, Modifier modifier) {
  return kModifiedScans[static_cast<int>(key)][static_cast<int>(modifier)];
}

// The sequences that end in a final byte of the table below.
enum Sequence : std::uint8_t {
  kAfterBracket = 1,      // ESC [ parameters final
  kAfterO = 2,            // ESC O parameters final
  kAfterTwoBrackets = 4,  // ESC [ [ final: the linux console
  kAfterEither = kAfterBracket | kAfterO,
};

// How a final byte's key is made.
enum class Form {
  // No parameters, `1 ; m`, or after ESC O also a lone `m`: `key` with
  // modifier m.
  kModified,
  kFixed,      // no parameters: `key` with `modifier`
  kCharacter,  // no parameters: `character`
};

struct FinalKey {
  unsigned char final;
  std::uint8_t sequences;  // the Sequence values it ends
  Form form;
  PcKey key;
  Modifier modifier;
  std::uint8_t character;
};

constexpr FinalKey Modified(unsigned char final, std::uint8_t sequences, PcKey key) {
  return {final, sequences, Form::kModified, key, Modifier::kNone, 0};
}
constexpr FinalKey Fixed(unsigned char final, std::uint8_t sequences, PcKey key,
                         Modifier modifier) {
  return {final, sequences, Form::kFixed, key, modifier, 0};
}
constexpr FinalKey Keypad(unsigned char final, std::uint8_t character) {
  return {final, kAfterO, Form::kCharacter, PcKey::kHome, Modifier::kNone, character};
}

constexpr FinalKey kFinalKeys[] = {
    // xterm's cursor keys and F1 to F4, in the normal and the application form.
    Modified('A', kAfterEither, PcKey::kUp),
    Modified('B', kAfterEither, PcKey::kDown),
    Modified('C', kAfterEither, PcKey::kRight),
    Modified('D', kAfterEither, PcKey::kLeft),
    Modified('H', kAfterEither, PcKey::kHome),
    Modified('F', kAfterEither, PcKey::kEnd),
    Modified('P', kAfterEither, PcKey::kF1),
    Modified('Q', kAfterEither, PcKey::kF2),
    Modified('R', kAfterEither, PcKey::kF3),
    Modified('S', kAfterEither, PcKey::kF4),
    Modified('Z', kAfterBracket, PcKey::kShiftTab),
    // rxvt's arrows with a lowercase final: Shift after ESC [, Ctrl after ESC O.
    Fixed('a', kAfterBracket, PcKey::kUp, Modifier::kShift),
    Fixed('b', kAfterBracket, PcKey::kDown, Modifier::kShift),
    Fixed('c', kAfterBracket, PcKey::kRight, Modifier::kShift),
    Fixed('d', kAfterBracket, PcKey::kLeft, Modifier::kShift),
    Fixed('a', kAfterO, PcKey::kUp, Modifier::kCtrl),
    Fixed('b', kAfterO, PcKey::kDown, Modifier::kCtrl),
    Fixed('c', kAfterO, PcKey::kRight, Modifier::kCtrl),
    Fixed('d', kAfterO, PcKey::kLeft, Modifier::kCtrl),
    // The linux console's F1 to F5.
    Fixed('A', kAfterTwoBrackets, PcKey::kF1, Modifier::kNone),
    Fixed('B', kAfterTwoBrackets, PcKey::kF2, Modifier::kNone),
    Fixed('C', kAfterTwoBrackets, PcKey::kF3, Modifier::kNone),
    Fixed('D', kAfterTwoBrackets, PcKey::kF4, Modifier::kNone),
    Fixed('E', kAfterTwoBrackets, PcKey::kF5, Modifier::kNone),
    // The application keypad.
    Keypad('M', kCarriageReturn),
    Keypad('X', '='),
    Keypad('j', '*'),
    Keypad('k', '+'),
    Keypad('l', ','),
    Keypad('m', '-'),
    Keypad('n', '.'),
    Keypad('o', '/'),
    Keypad('p', '0'),
    Keypad('q', '1'),
    Keypad('r', '2'),
    Keypad('s', '3'),
    Keypad('t', '4'),
    Keypad('u', '5'),
    Keypad('v', '6'),
    Keypad('w', '7'),
    Keypad('x', '8'),
    Keypad('y', '9'),
};

const FinalKey* FindFinal(Sequence sequence, unsigned char final) {
  for (const FinalKey& row : kFinalKeys) {
    if (row.final == final && (row.sequences & sequence) != 0) return &row;
  }
  return nullptr;
}

// The keys of `ESC [ n ~` by n.
struct NumberedKey {
  int number;
  PcKey key;
};
constexpr NumberedKey kNumberedKeys[] = {
    {1, PcKey::kHome},   {2, PcKey::kInsert},   {3, PcKey::kDelete}, {4, PcKey::kEnd},
    {5, PcKey::kPageUp}, {6, PcKey::kPageDown}, {7, PcKey::kHome},   {8, PcKey::kEnd},
    {11, PcKey::kF1},    {12, PcKey::kF2},      {13, PcKey::kF3},    {14, PcKey::kF4},
    {15, PcKey::kF5},    {17, PcKey::kF6},      {18, PcKey::kF7},    {19, PcKey::kF8},
    {20, PcKey::kF9},    {21, PcKey::kF10},     {23, PcKey::kF11},   {24, PcKey::kF12},
};

bool KeyForNumber(int number, PcKey& key) {
  for (const NumberedKey& row : kNumberedKeys) {
    if (row.number == number) {
      key = row.key;
      return true;
    }
  }
  return false;
}

// The PC's Alt scan codes for the keys of the main block, by the character
// the key types without Shift (letters in either case). Along a row of keys
// the codes count up from the first key's.
std::uint8_t AltScan(unsigned char byte) {
  struct Row {
    const char* keys;
    std::uint8_t first;
  };
  static constexpr Row kRows[] = {
      {"1234567890-=", kScanAlt1},
      {"qwertyuiop[]", kScanAltQ},
      {"asdfghjkl;'`", kScanAltA},
      {"\\zxcvbnm,./", kScanAltBackslash},
  };
  static_assert(kScanAltEquals == kScanAlt1 + 11 && kScanAltRightBracket == kScanAltQ + 11 &&
                    kScanAltBackquote == kScanAltA + 11 && kScanAltSlash == kScanAltBackslash + 10,
                "each row's codes run on");
  if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte - 'A' + 'a');
  for (const Row& row : kRows) {
    for (int i = 0; row.keys[i] != 0; ++i) {
      if (row.keys[i] == byte) return static_cast<std::uint8_t>(row.first + i);
    }
  }
  return 0;
}

// Alt with a byte typed after ESC. Alt with Backspace, Enter and Tab have PC
// codes; other Alt combinations make no key, as on the PC.
DecodedKey AltKey(unsigned char byte) {
  switch (byte) {
    case kBackspace:
    case kDelete:
      return Extended(2, kScanAltBackspace);
    case kCarriageReturn:
      return Extended(2, kScanAltEnter);
    case kTab:
      return Extended(2, kScanAltTab);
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

// The modifier of `X`, `1 ; m X` and, with `lone_modifier`, `m X` (ESC O,
// where some terminals put the modifier alone). false for other parameters.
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

// `ESC [ n ~` and `ESC [ n ; m ~`, and rxvt's `n $` (Shift), `n ^` (Ctrl)
// and `n @` (Ctrl+Shift).
DecodedKey FromNumberedKey(const Parameters& parameters, unsigned char final, std::size_t length) {
  const bool rxvt = final == '$' || final == '^' || final == '@';
  PcKey key = PcKey::kHome;
  if ((final != '~' && !rxvt) || !parameters.numeric || parameters.count < 1 ||
      parameters.count > (rxvt ? 1 : 2) || !KeyForNumber(parameters.values[0], key)) {
    return Dropped(length);
  }
  Modifier modifier = Modifier::kNone;
  if (rxvt) {
    modifier = final == '$' ? Modifier::kShift : Modifier::kCtrl;
  } else if (parameters.count == 2) {
    modifier = ModifierFromParameter(parameters.values[1]);
  }
  return Extended(length, ScanOf(key, modifier));
}

// A complete sequence of `length` bytes, `parameters` before its `final`.
DecodedKey FromSequence(Sequence sequence, const Parameters& parameters, unsigned char final,
                        std::size_t length) {
  const FinalKey* row = FindFinal(sequence, final);
  if (row == nullptr) {
    return sequence == kAfterBracket ? FromNumberedKey(parameters, final, length) : Dropped(length);
  }
  if (row->form == Form::kModified) {
    Modifier modifier = Modifier::kNone;
    if (!ModifierOfCursorForm(parameters, sequence == kAfterO, modifier)) return Dropped(length);
    return Extended(length, ScanOf(row->key, modifier));
  }
  if (parameters.count != 0) return Dropped(length);
  if (row->form == Form::kCharacter) return Character(length, row->character);
  return Extended(length, ScanOf(row->key, row->modifier));
}

bool IsParameterByte(unsigned char byte) {
  return byte >= 0x30 && byte <= 0x3F;
}
bool IsIntermediateByte(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x2F;
}
bool IsFinalByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0x7E;
}

// After `ESC [` or `ESC O` (bytes[0] is ESC). A malformed sequence ends
// before the first byte that cannot belong to it, which is left for the next
// key.
DecodedKey DecodeSequence(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  const Sequence sequence = bytes[1] == '[' ? kAfterBracket : kAfterO;
  // Alone, they are Alt+[ and Alt+O.
  const DecodedKey alone = Extended(2, AltScan(bytes[1]));
  if (count == 2) return more_may_follow ? NeedMore() : alone;
  if (sequence == kAfterBracket && bytes[2] == '[') {
    if (count == 3) return more_may_follow ? NeedMore() : Dropped(3);
    const unsigned char last = bytes[3];
    const FinalKey* row = FindFinal(kAfterTwoBrackets, last);
    if (row != nullptr) return Extended(4, ScanOf(row->key, row->modifier));
    return Dropped(last >= 0x20 && last <= 0x7E ? 4 : 3);
  }
  const std::size_t limit = count < kMaxSequence ? count : kMaxSequence;
  std::size_t i = 2;
  while (i < limit && IsParameterByte(bytes[i])) ++i;
  const std::size_t parameters_end = i;
  const Parameters parameters = ParseParameters(bytes + 2, parameters_end - 2);
  if (sequence == kAfterBracket) {
    // rxvt ends modified keys with '$', which is otherwise an intermediate byte.
    if (i < limit && bytes[i] == '$' && parameters.numeric) {
      return FromSequence(sequence, parameters, '$', i + 1);
    }
    while (i < limit && IsIntermediateByte(bytes[i])) ++i;
  }
  if (i == kMaxSequence) return Dropped(kMaxSequence);
  if (i == count) return more_may_follow ? NeedMore() : Dropped(count);
  const unsigned char final = bytes[i];
  if (!IsFinalByte(final)) return i == 2 ? alone : Dropped(i);
  if (i != parameters_end) return Dropped(i + 1);  // intermediates: no key uses them
  return FromSequence(sequence, parameters, final, i + 1);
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
  if (code < 32 || code == kDelete) return Dropped(length);
  return Character(length, static_cast<std::uint8_t>(code));
}

DecodedKey DecodeEscape(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count == 1) return more_may_follow ? NeedMore() : Character(1, kEscape);
  const unsigned char next = bytes[1];
  if (next == '[' || next == 'O') return DecodeSequence(bytes, count, more_may_follow);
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
  if (byte == kNul) return Extended(1, kScanCtrlAt);     // Ctrl-Space, the PC's Ctrl-@
  if (byte == kDelete) return Character(1, kBackspace);  // Backspace on most terminals
  return Character(1, byte);
}

}  // namespace mirvak
