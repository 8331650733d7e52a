// SPDX-License-Identifier: MIT
// The key decoder: terminal byte sequences to PC keyboard codes.
#include "platform/console/key_decoder.h"

#include "platform/process/country.h"

namespace platform {
namespace {

constexpr int kEscape = 27;
constexpr int kLargestParameter = 9999;

// The keys that arrive as sequences.
// clang-format off
enum class NamedKey {
  None, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete,
};
// clang-format on

// The DOS scan codes of a key, plain and with each modifier; 0 where the
// keyboard has no code of its own for the combination.
struct ScanCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t control;
  std::uint8_t alt;
};

ScanCodes ScanCodesOf(NamedKey key) {
  switch (key) {
    case NamedKey::None: return {0, 0, 0, 0};
    case NamedKey::F1: return {59, 84, 94, 104};
    case NamedKey::F2: return {60, 85, 95, 105};
    case NamedKey::F3: return {61, 86, 96, 106};
    case NamedKey::F4: return {62, 87, 97, 107};
    case NamedKey::F5: return {63, 88, 98, 108};
    case NamedKey::F6: return {64, 89, 99, 109};
    case NamedKey::F7: return {65, 90, 100, 110};
    case NamedKey::F8: return {66, 91, 101, 111};
    case NamedKey::F9: return {67, 92, 102, 112};
    case NamedKey::F10: return {68, 93, 103, 113};
    case NamedKey::F11: return {133, 135, 137, 139};
    case NamedKey::F12: return {134, 136, 138, 140};
    case NamedKey::Home: return {71, 0, 119, 0};
    case NamedKey::Up: return {72, 0, 141, 0};
    case NamedKey::PageUp: return {73, 0, 132, 0};
    case NamedKey::Left: return {75, 0, 115, 0};
    case NamedKey::Right: return {77, 0, 116, 0};
    case NamedKey::End: return {79, 0, 117, 0};
    case NamedKey::Down: return {80, 0, 145, 0};
    case NamedKey::PageDown: return {81, 0, 118, 0};
    case NamedKey::Insert: return {82, 0, 0, 0};
    case NamedKey::Delete: return {83, 0, 0, 0};
  }
  return {0, 0, 0, 0};
}

enum class Modifier { None, Shift, Control, Alt };

// xterm's modifier parameter is 1 plus a bit set: 1 Shift, 2 Alt, 4 Ctrl
// (8 Meta, ignored). Of several, the one the PC keyboard ranks first wins:
// Alt, then Ctrl, then Shift.
Modifier ModifierOf(int parameter) {
  if (parameter < 2) return Modifier::None;
  int bits = parameter - 1;
  if (bits & 2) return Modifier::Alt;
  if (bits & 4) return Modifier::Control;
  if (bits & 1) return Modifier::Shift;
  return Modifier::None;
}

// A modifier without a code of its own gives the plain key.
std::uint8_t ScanCodeOf(NamedKey key, Modifier modifier) {
  ScanCodes codes = ScanCodesOf(key);
  std::uint8_t modified = 0;
  switch (modifier) {
    case Modifier::None: break;
    case Modifier::Shift: modified = codes.shift; break;
    case Modifier::Control: modified = codes.control; break;
    case Modifier::Alt: modified = codes.alt; break;
  }
  return modified != 0 ? modified : codes.plain;
}

// Keys named by the final letter of ESC [ or ESC O (xterm, VT100).
NamedKey KeyOfFinalLetter(int final) {
  switch (final) {
    case 'A': return NamedKey::Up;
    case 'B': return NamedKey::Down;
    case 'C': return NamedKey::Right;
    case 'D': return NamedKey::Left;
    case 'H': return NamedKey::Home;
    case 'F': return NamedKey::End;
    case 'P': return NamedKey::F1;
    case 'Q': return NamedKey::F2;
    case 'R': return NamedKey::F3;
    case 'S': return NamedKey::F4;
    default: return NamedKey::None;
  }
}

// Keys named by the number of ESC [ n ~ (VT220, Linux console, xterm).
NamedKey KeyOfTildeNumber(int number) {
  switch (number) {
    case 1:
    case 7: return NamedKey::Home;
    case 2: return NamedKey::Insert;
    case 3: return NamedKey::Delete;
    case 4:
    case 8: return NamedKey::End;
    case 5: return NamedKey::PageUp;
    case 6: return NamedKey::PageDown;
    case 11: return NamedKey::F1;
    case 12: return NamedKey::F2;
    case 13: return NamedKey::F3;
    case 14: return NamedKey::F4;
    case 15: return NamedKey::F5;
    case 17: return NamedKey::F6;
    case 18: return NamedKey::F7;
    case 19: return NamedKey::F8;
    case 20: return NamedKey::F9;
    case 21: return NamedKey::F10;
    case 23: return NamedKey::F11;
    case 24: return NamedKey::F12;
    default: return NamedKey::None;
  }
}

// Alt with a letter: the DOS scan code of the letter's key.
std::uint8_t AltLetterScanCode(int letter) {
  constexpr std::uint8_t kLetterScanCodes[26] = {
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
  };
  return kLetterScanCodes[UpperLetter(static_cast<std::uint8_t>(letter)) - 'A'];
}

bool IsLetter(int byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

DecodedKey Character(int code) { return {KeyKind::Character, static_cast<std::uint8_t>(code)}; }
DecodedKey Extended(std::uint8_t scanCode) { return {KeyKind::Extended, scanCode}; }
constexpr DecodedKey kDropped = {KeyKind::Dropped, 0};

DecodedKey NamedKeyOrDropped(NamedKey key, int modifierParameter) {
  if (key == NamedKey::None) return kDropped;
  return Extended(ScanCodeOf(key, ModifierOf(modifierParameter)));
}

// What the bytes behind an ESC came to: a key (or nothing), or a control
// byte that cut the sequence short and starts a key of its own.
struct EscapeOutcome {
  DecodedKey key;
  int restartByte;  // -1 when the sequence ended by itself
};

EscapeOutcome Finished(DecodedKey key) { return {key, -1}; }
EscapeOutcome CutShortBy(int byte) { return {kDropped, byte}; }

// The parameters of a control sequence: at most two numbers.
struct Parameters {
  int values[2] = {0, 0};
  int last = 0;          // index of the parameter being read
  bool unknown = false;  // private markers, sub-parameters, a third number
};

void AddParameterByte(Parameters& parameters, int byte) {
  if (byte >= '0' && byte <= '9') {
    int& value = parameters.values[parameters.last];
    value = value * 10 + (byte - '0');
    if (value > kLargestParameter) value = kLargestParameter;
    return;
  }
  if (byte == ';' && parameters.last == 0) {
    parameters.last = 1;
    return;
  }
  parameters.unknown = true;
}

DecodedKey FinishSequence(const Parameters& parameters, int final) {
  if (parameters.unknown) return kDropped;
  if (final == '~') return NamedKeyOrDropped(KeyOfTildeNumber(parameters.values[0]), parameters.values[1]);
  // ESC [ 1 ; m X carries the modifier second; the older ESC O m X alone.
  int modifier = parameters.last == 1 ? parameters.values[1] : parameters.values[0];
  return NamedKeyOrDropped(KeyOfFinalLetter(final), modifier);
}

// ESC [ [ A..E: the Linux console's F1..F5.
EscapeOutcome DecodeLinuxFunctionKey(const KeyByteSource& source) {
  int byte = source.nextByte(source.context);
  if (byte < 0) return Finished(kDropped);
  if (byte < 32) return CutShortBy(byte);
  if (byte >= 'A' && byte <= 'E')
    return Finished(NamedKeyOrDropped(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + byte - 'A'), 0));
  return Finished(kDropped);
}

// The rest of ESC [ or ESC O: parameter and intermediate bytes up to the
// final byte (64..126). A sequence that stops before its final byte is
// dropped; so is one broken by a byte that cannot occur in it.
EscapeOutcome DecodeControlSequence(const KeyByteSource& source, int introducer) {
  int byte = source.nextByte(source.context);
  // ESC O alone is Alt+O; ESC [ alone is Alt+[, which has no code.
  if (byte < 0) return Finished(introducer == 'O' ? Extended(AltLetterScanCode('O')) : kDropped);
  if (introducer == '[' && byte == '[') return DecodeLinuxFunctionKey(source);
  Parameters parameters;
  for (;; byte = source.nextByte(source.context)) {
    if (byte < 0) return Finished(kDropped);
    if (byte < 32) return CutShortBy(byte);
    if (byte >= 64 && byte <= 126) return Finished(FinishSequence(parameters, byte));
    if (byte > 126) return Finished(kDropped);
    AddParameterByte(parameters, byte);
  }
}

// The bytes behind an ESC, the first of them already read.
EscapeOutcome DecodeEscape(const KeyByteSource& source, int byte) {
  if (byte == '[' || byte == 'O') return DecodeControlSequence(source, byte);
  if (IsLetter(byte)) return Finished(Extended(AltLetterScanCode(byte)));
  if (byte < 32) return CutShortBy(byte);
  return Finished(kDropped);
}

}  // namespace

DecodedKey DecodeKey(const KeyByteSource& source) {
  int byte = source.firstByte(source.context);
  if (byte < 0) return {KeyKind::NoInput, 0};
  for (;;) {
    // Ctrl+@ sends 0, which the PC keyboard gives as extended key 3.
    if (byte == 0) return Extended(3);
    if (byte != kEscape) return Character(byte);
    int next = source.nextByte(source.context);
    if (next < 0) return Character(kEscape);
    EscapeOutcome outcome = DecodeEscape(source, next);
    if (outcome.restartByte < 0) return outcome.key;
    byte = outcome.restartByte;
  }
}

}  // namespace platform
