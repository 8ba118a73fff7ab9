#include "console/key_decoder.h"

#include <string_view>

#include "console/control_codes.h"
#include "console/cp437.h"
#include "console/key_codes.h"
#include "runtime/utf8.h"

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

// What the modifiers make of a key: with Ctrl and without Alt, the PC's Ctrl
// code (Shift and Meta with it change nothing); with no modifier the plain
// code; with any other the other key.
enum class Modifier { kNone, kCtrl, kOther };

// From the xterm modifier parameter: 1 + (1 Shift | 2 Alt | 4 Ctrl | 8 Meta).
Modifier ModifierFromParameter(int parameter) {
  if (parameter <= 1) return Modifier::kNone;
  const int bits = parameter - 1;
  return (bits & 4) != 0 && (bits & 2) == 0 ? Modifier::kCtrl : Modifier::kOther;
}

// A key that terminals send with modifiers, by the scan codes it gives plain
// and with Ctrl.
struct ModifiableKey {
  std::uint8_t plain;
  std::uint8_t ctrl;
};
constexpr ModifiableKey kHomeKey{kScanHome, kScanCtrlHome};
constexpr ModifiableKey kUpKey{kScanUp, kScanCtrlUp};
constexpr ModifiableKey kPageUpKey{kScanPageUp, kScanCtrlPageUp};
constexpr ModifiableKey kLeftKey{kScanLeft, kScanCtrlLeft};
constexpr ModifiableKey kRightKey{kScanRight, kScanCtrlRight};
constexpr ModifiableKey kEndKey{kScanEnd, kScanCtrlEnd};
constexpr ModifiableKey kDownKey{kScanDown, kScanCtrlDown};
constexpr ModifiableKey kPageDownKey{kScanPageDown, kScanCtrlPageDown};
constexpr ModifiableKey kInsertKey{kScanInsert, kScanOtherKey};
constexpr ModifiableKey kDeleteKey{kScanDelete, kScanOtherKey};
// The function keys and Shift-Tab.
constexpr ModifiableKey kOtherKey{kScanOtherKey, kScanOtherKey};

std::uint8_t ScanOf(ModifiableKey key, Modifier modifier) {
  if (modifier == Modifier::kNone) return key.plain;
  if (modifier == Modifier::kCtrl) return key.ctrl;
  return kScanOtherKey;
}

// The sequences that end in a final byte of the table below.
enum Sequence : std::uint8_t {
  kAfterBracket = 1,  // ESC [ parameters final
  kAfterO = 2,        // ESC O parameters final
  kAfterEither = kAfterBracket | kAfterO,
};

// How a final byte's key is made.
enum class Form {
  // No parameters, `1 ; m`, or after ESC O also a lone `m`: `key` with
  // modifier m.
  kModified,
  kFixed,      // no parameters: the scan code `code`
  kCharacter,  // no parameters: the character `code`
};

struct FinalKey {
  unsigned char final;
  std::uint8_t sequences;  // the Sequence values it ends
  Form form;
  ModifiableKey key;
  std::uint8_t code;
};

constexpr FinalKey Modified(unsigned char final, std::uint8_t sequences, ModifiableKey key) {
  return {final, sequences, Form::kModified, key, 0};
}
constexpr FinalKey Fixed(unsigned char final, std::uint8_t sequences, std::uint8_t scan_code) {
  return {final, sequences, Form::kFixed, kOtherKey, scan_code};
}
constexpr FinalKey Keypad(unsigned char final, std::uint8_t character) {
  return {final, kAfterO, Form::kCharacter, kOtherKey, character};
}

constexpr FinalKey kFinalKeys[] = {
    // xterm's cursor keys and F1 to F4, in the normal and the application form.
    Modified('A', kAfterEither, kUpKey),
    Modified('B', kAfterEither, kDownKey),
    Modified('C', kAfterEither, kRightKey),
    Modified('D', kAfterEither, kLeftKey),
    Modified('H', kAfterEither, kHomeKey),
    Modified('F', kAfterEither, kEndKey),
    Modified('P', kAfterEither, kOtherKey),
    Modified('Q', kAfterEither, kOtherKey),
    Modified('R', kAfterEither, kOtherKey),
    Modified('S', kAfterEither, kOtherKey),
    Modified('Z', kAfterBracket, kOtherKey),  // Shift-Tab
    // rxvt's arrows with a lowercase final: Shift after ESC [, Ctrl after ESC O.
    Fixed('a', kAfterBracket, kScanOtherKey),
    Fixed('b', kAfterBracket, kScanOtherKey),
    Fixed('c', kAfterBracket, kScanOtherKey),
    Fixed('d', kAfterBracket, kScanOtherKey),
    Fixed('a', kAfterO, kScanCtrlUp),
    Fixed('b', kAfterO, kScanCtrlDown),
    Fixed('c', kAfterO, kScanCtrlRight),
    Fixed('d', kAfterO, kScanCtrlLeft),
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

// The key of `ESC [ n ~`: the editing keys from n = 1 (rxvt's Home and End
// at 7 and 8), and F1 to F12 from 11, with gaps at 16 and 22.
bool KeyForNumber(int number, ModifiableKey& key) {
  static constexpr ModifiableKey kEditingKeys[] = {kHomeKey,   kInsertKey,   kDeleteKey, kEndKey,
                                                   kPageUpKey, kPageDownKey, kHomeKey,   kEndKey};
  if (number >= 1 && number <= 8) {
    key = kEditingKeys[number - 1];
    return true;
  }
  key = kOtherKey;
  return (number >= 11 && number <= 24) && number != 16 && number != 22;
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
  ModifiableKey key = kOtherKey;
  if ((final != '~' && !rxvt) || !parameters.numeric || parameters.count < 1 ||
      parameters.count > (rxvt ? 1 : 2) || !KeyForNumber(parameters.values[0], key)) {
    return Dropped(length);
  }
  Modifier modifier = Modifier::kNone;
  if (rxvt) {
    modifier = final == '$' ? Modifier::kOther : Modifier::kCtrl;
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
  if (row->form == Form::kCharacter) return Character(length, row->code);
  return Extended(length, row->code);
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
  const DecodedKey alone = Extended(2, kScanOtherKey);
  if (count == 2) return more_may_follow ? NeedMore() : alone;
  if (sequence == kAfterBracket && bytes[2] == '[') {
    if (count == 3) return more_may_follow ? NeedMore() : Dropped(3);
    const unsigned char last = bytes[3];
    // The linux console's F1 to F5.
    if (last >= 'A' && last <= 'E') return Extended(4, kScanOtherKey);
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

// One UTF-8 character, as its code page 437 character.
DecodedKey DecodeUtf8(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  const Utf8Character character =
      ReadUtf8(std::string_view(reinterpret_cast<const char*>(bytes), count));
  if (character.kind == Utf8Character::Kind::kNeedMore) {
    return more_may_follow ? NeedMore() : Dropped(count);
  }
  // An invalid byte goes alone, so that what follows it survives.
  if (character.kind == Utf8Character::Kind::kInvalid) return Dropped(1);
  const int code = Cp437FromUnicode(character.scalar);
  // The glyphs of the control codes would read as control keys.
  if (code < 32 || code == kDelete) return Dropped(character.length);
  return Character(character.length, static_cast<std::uint8_t>(code));
}

DecodedKey DecodeEscape(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count == 1) return more_may_follow ? NeedMore() : Character(1, kEscape);
  const unsigned char next = bytes[1];
  if (next == '[' || next == 'O') return DecodeSequence(bytes, count, more_may_follow);
  // Escape pressed twice: the first is a key of its own, the second starts over.
  if (next == kEscape) return Character(1, kEscape);
  // Alt with any other key, which takes the bytes it would take alone.
  std::size_t length = 1;
  if (next >= 0x80) {
    const DecodedKey character = DecodeUtf8(bytes + 1, count - 1, more_may_follow);
    if (character.kind == Kind::kNeedMore) return character;
    length = character.consumed;
  }
  return Extended(1 + length, kScanOtherKey);
}

}  // namespace

DecodedKey DecodeKey(const unsigned char* bytes, std::size_t count, bool more_may_follow) {
  if (count == 0) return NeedMore();
  const unsigned char byte = bytes[0];
  if (byte == kEscape) return DecodeEscape(bytes, count, more_may_follow);
  if (byte >= 0x80) return DecodeUtf8(bytes, count, more_may_follow);
  if (byte == kNul) return Extended(1, kScanOtherKey);   // Ctrl-Space, the PC's Ctrl-@
  if (byte == kDelete) return Character(1, kBackspace);  // Backspace on most terminals
  return Character(1, byte);
}

}  // namespace mirvak
