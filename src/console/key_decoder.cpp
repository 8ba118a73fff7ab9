#include "console/key_decoder.h"

#include <optional>
#include <string_view>

#include "console/control_codes.h"
#include "console/cp437.h"
#include "console/key_codes.h"
#include "runtime/utf8.h"

namespace mirvak {
namespace {

using Kind = DecodedKey::Kind;

// A control sequence longer than this without its final byte is noise, not a
// key; dropping it keeps the keyboard from holding ever more bytes for it.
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

// The scan code of the key whose plain scan code is `plain` with xterm's
// modifier parameter `modifier`, 1 + (1 Shift | 2 Alt | 4 Ctrl | 8 Meta), 1
// or less for none. With Ctrl and without Alt it is the PC's Ctrl code (Shift
// and Meta with it change nothing); with any other modifier, and for a key
// with no Ctrl code, the other key.
std::uint8_t WithModifier(std::uint8_t plain, int modifier) {
  if (modifier <= 1) return plain;
  const int bits = modifier - 1;
  if ((bits & 4) == 0 || (bits & 2) != 0) return kScanOtherKey;
  // The PC's Ctrl codes; Insert and Delete have none.
  static constexpr std::uint8_t kCtrlCodes[][2] = {
      {kScanHome, kScanCtrlHome},     {kScanUp, kScanCtrlUp},
      {kScanPageUp, kScanCtrlPageUp}, {kScanLeft, kScanCtrlLeft},
      {kScanRight, kScanCtrlRight},   {kScanEnd, kScanCtrlEnd},
      {kScanDown, kScanCtrlDown},     {kScanPageDown, kScanCtrlPageDown},
  };
  for (const auto& [key, ctrl] : kCtrlCodes) {
    if (key == plain) return ctrl;
  }
  return kScanOtherKey;
}

// xterm's parameters for Shift and for Ctrl, for rxvt's sequences, which
// give the modifier by their final byte.
constexpr int kShiftModifier = 2;
constexpr int kCtrlModifier = 5;

// The plain scan code of the final byte of xterm's cursor form after ESC [
// or (`after_o`) ESC O; 0 for none.
std::uint8_t CursorFormKey(unsigned char final, bool after_o) {
  // The cursor keys, Home, End, and F1 to F4.
  static constexpr std::uint8_t kKeys[][2] = {
      {'A', kScanUp},       {'B', kScanDown},     {'C', kScanRight},    {'D', kScanLeft},
      {'H', kScanHome},     {'F', kScanEnd},      {'P', kScanOtherKey}, {'Q', kScanOtherKey},
      {'R', kScanOtherKey}, {'S', kScanOtherKey},
  };
  if (final == 'Z') return after_o ? 0 : kScanOtherKey;  // Shift-Tab, after ESC [ only
  for (const auto& [key_final, key] : kKeys) {
    if (key_final == final) return key;
  }
  return 0;
}

// The plain scan code of `ESC [ n ~`: the editing keys from n = 1 (rxvt's
// Home and End at 7 and 8), and F1 to F12 from 11, with gaps at 16 and 22; 0
// for none.
std::uint8_t NumberedKey(int number) {
  static constexpr std::uint8_t kEditingKeys[] = {kScanHome, kScanInsert, kScanDelete,
                                                  kScanEnd,  kScanPageUp, kScanPageDown,
                                                  kScanHome, kScanEnd};
  if (number >= 1 && number <= 8) return kEditingKeys[number - 1];
  const bool function_key = number >= 11 && number <= 24 && number != 16 && number != 22;
  return function_key ? kScanOtherKey : 0;
}

// The character the application keypad sends as `ESC O final`; 0 for none.
char KeypadCharacter(unsigned char final) {
  if (final == 'M') return kCarriageReturn;  // Enter
  if (final == 'X') return '=';
  // j to y: * + , - . / and the digits, in ASCII's order.
  if (final >= 'j' && final <= 'y') return static_cast<char>('*' + (final - 'j'));
  return 0;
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

// The modifier parameter of `X`, `1 ; m X` and, with `lone_modifier`, `m X`
// (ESC O, where some terminals put the modifier alone). Nothing for other
// parameters.
std::optional<int> CursorFormModifier(const Parameters& parameters, bool lone_modifier) {
  if (!parameters.numeric) return std::nullopt;
  if (parameters.count == 0) return 1;
  // Without `lone_modifier`, a value of 1 or less is no modifier either way.
  if (parameters.count == 1 && (lone_modifier || parameters.values[0] <= 1)) {
    return parameters.values[0];
  }
  if (parameters.count == 2 && parameters.values[0] <= 1) return parameters.values[1];
  return std::nullopt;
}

// `ESC [ n ~` and `ESC [ n ; m ~`, and rxvt's `n $` (Shift), `n ^` (Ctrl)
// and `n @` (Ctrl+Shift).
DecodedKey FromNumberedKey(const Parameters& parameters, unsigned char final, std::size_t length) {
  const bool rxvt = final == '$' || final == '^' || final == '@';
  if ((final != '~' && !rxvt) || !parameters.numeric || parameters.count < 1 ||
      parameters.count > (rxvt ? 1 : 2)) {
    return Dropped(length);
  }
  const std::uint8_t key = NumberedKey(parameters.values[0]);
  if (key == 0) return Dropped(length);
  int modifier = parameters.values[1];  // 0, none, unless given
  if (rxvt) modifier = final == '$' ? kShiftModifier : kCtrlModifier;
  return Extended(length, WithModifier(key, modifier));
}

// A complete sequence of `length` bytes: `parameters` and `final` after ESC [
// or (`after_o`) ESC O.
DecodedKey FromSequence(bool after_o, const Parameters& parameters, unsigned char final,
                        std::size_t length) {
  if (const std::uint8_t key = CursorFormKey(final, after_o); key != 0) {
    const std::optional<int> modifier = CursorFormModifier(parameters, after_o);
    if (!modifier) return Dropped(length);
    return Extended(length, WithModifier(key, *modifier));
  }
  if (final >= 'a' && final <= 'd') {
    // rxvt's arrows with a lowercase final: Shift after ESC [, Ctrl after ESC O.
    if (parameters.count != 0) return Dropped(length);
    const std::uint8_t arrow =
        CursorFormKey(static_cast<unsigned char>(final - 'a' + 'A'), after_o);
    return Extended(length, WithModifier(arrow, after_o ? kCtrlModifier : kShiftModifier));
  }
  if (!after_o) return FromNumberedKey(parameters, final, length);
  const char character = KeypadCharacter(final);
  if (character == 0 || parameters.count != 0) return Dropped(length);
  return Character(length, static_cast<std::uint8_t>(character));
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
  const bool after_o = bytes[1] == 'O';
  // Alone, they are Alt+[ and Alt+O.
  const DecodedKey alone = Extended(2, kScanOtherKey);
  if (count == 2) return more_may_follow ? NeedMore() : alone;
  if (!after_o && bytes[2] == '[') {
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
  if (!after_o) {
    // rxvt ends modified keys with '$', which is otherwise an intermediate byte.
    if (i < limit && bytes[i] == '$' && parameters.numeric) {
      return FromNumberedKey(parameters, '$', i + 1);
    }
    while (i < limit && IsIntermediateByte(bytes[i])) ++i;
  }
  if (i == kMaxSequence) return Dropped(kMaxSequence);
  if (i == count) return more_may_follow ? NeedMore() : Dropped(count);
  const unsigned char final = bytes[i];
  if (!IsFinalByte(final)) return i == 2 ? alone : Dropped(i);
  if (i != parameters_end) return Dropped(i + 1);  // intermediates: no key uses them
  return FromSequence(after_o, parameters, final, i + 1);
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
