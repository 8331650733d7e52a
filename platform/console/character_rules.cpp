// SPDX-License-Identifier: MIT
// The character rules: the code page 437 glyphs, UTF-8 sequences gathered
// byte by byte, and the locale's character set.
#include "platform/console/character_rules.h"

#include <langinfo.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/process/host_locale.h"

namespace platform {
namespace {

// The Unicode character that shows each code of code page 437, the PC's
// character set, control codes included (0 and 255 are blanks).
constexpr char32_t kGlyphs[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

// Glyphs are characters of the Basic Multilingual Plane: three bytes at most.
std::uint8_t EncodeUtf8(char32_t character, char* bytes) {
  if (character < 0x80) {
    bytes[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (character >> 6));
    bytes[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  bytes[0] = static_cast<char>(0xE0 | (character >> 12));
  bytes[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  bytes[2] = static_cast<char>(0x80 | (character & 0x3F));
  return 3;
}

CellText Question() { return {{'?'}, 1}; }

CellText AsItIs(std::uint8_t code) { return {{static_cast<char>(code)}, 1}; }

bool PrintableInLocale(std::uint8_t byte) {
  wint_t character = btowc(byte);
  return character != WEOF && iswprint(character);
}

// A glyph in a single-byte character set: its one byte there, or "?".
CellText SingleByteGlyph(std::uint8_t code) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t length = wcrtomb(bytes, static_cast<wchar_t>(kGlyphs[code]), &state);
  if (length != 1 || !PrintableInLocale(static_cast<std::uint8_t>(bytes[0]))) return Question();
  return AsItIs(static_cast<std::uint8_t>(bytes[0]));
}

// A byte 128..255 in a single-byte locale is sent as it is, unless the
// character set makes it a control (C1 codes would act on the terminal) or
// has no character for it: in the C locale, whose set is ASCII, none of
// them is one, and a UTF-8 terminal would swallow it raw.
CellText SingleByteHighByte(std::uint8_t code) { return PrintableInLocale(code) ? AsItIs(code) : Question(); }

CellText Utf8Glyph(std::uint8_t code) {
  CellText cell{};
  cell.length = EncodeUtf8(kGlyphs[code], cell.bytes);
  return cell;
}

// --- UTF-8 sequences ----------------------------------------------------

int Utf8LengthOfLead(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

// The second byte of some leads has a narrower range: no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool ContinuesSequence(const PartialSequence& partial, std::uint8_t byte) {
  if (partial.length == 1) {
    switch (partial.bytes[0]) {
      case 0xE0: return byte >= 0xA0 && byte <= 0xBF;
      case 0xED: return byte >= 0x80 && byte <= 0x9F;
      case 0xF0: return byte >= 0x90 && byte <= 0xBF;
      case 0xF4: return byte >= 0x80 && byte <= 0x8F;
      default: break;
    }
  }
  return byte >= 0x80 && byte <= 0xBF;
}

char32_t DecodeSequence(const PartialSequence& partial) {
  int length = partial.length;
  char32_t character = partial.bytes[0] & (0x7F >> length);
  for (int index = 1; index < length; ++index) character = (character << 6) | (partial.bytes[index] & 0x3F);
  return character;
}

// A complete sequence is one cell, sent as it is. C1 controls, and characters
// that do not take exactly one cell, would put the terminal out of step with
// the caller's cursor: they show as "?".
CellText SequenceCell(const PartialSequence& partial) {
  char32_t character = DecodeSequence(partial);
  bool oneCell = character >= 0xA0 && wcwidth(static_cast<wchar_t>(character)) == 1;
  if (!oneCell) return Question();
  CellText cell{};
  std::memcpy(cell.bytes, partial.bytes, partial.length);
  cell.length = partial.length;
  return cell;
}

void AddCell(MappedByte& mapped, const CellText& cell) { mapped.cells[mapped.count++] = cell; }

// Writes the cells and, after them, an acting code as it is.
std::size_t PutMappedByte(const MappedByte& mapped, std::uint8_t byte, char* out) {
  std::size_t length = 0;
  for (std::uint8_t index = 0; index < mapped.count; ++index) {
    const CellText& cell = mapped.cells[index];
    std::memcpy(out + length, cell.bytes, cell.length);
    length += cell.length;
  }
  if (mapped.acts) out[length++] = static_cast<char>(byte);
  return length;
}

std::size_t TextLength(const MappedByte& mapped) {
  std::size_t length = mapped.acts ? 1 : 0;
  for (std::uint8_t index = 0; index < mapped.count; ++index) length += mapped.cells[index].length;
  return length;
}

}  // namespace

CharacterRules LocaleCharacterRules() {
  LoadHostLocale();
  CharacterRules rules;
  const char* codeset = nl_langinfo(CODESET);
  rules.utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  for (int code = 0; code < 256; ++code) {
    auto byte = static_cast<std::uint8_t>(code);
    bool control = code < 32 || code == 127;
    if (code == 0) {
      rules.cells[code] = AsItIs(' ');
    } else if (rules.utf8) {
      rules.cells[code] = (control || code >= 128) ? Utf8Glyph(byte) : AsItIs(byte);
    } else if (control) {
      rules.cells[code] = SingleByteGlyph(byte);
    } else {
      rules.cells[code] = code >= 128 ? SingleByteHighByte(byte) : AsItIs(byte);
    }
  }
  return rules;
}

bool IsActingCode(std::uint8_t code) {
  return code == kBell || code == kBackspace || code == kLineFeed || code == kCarriageReturn;
}

MappedByte MapByte(const CharacterRules& rules, PartialSequence& partial, std::uint8_t byte, bool mayAct) {
  MappedByte mapped{};
  if (partial.length > 0) {
    if (ContinuesSequence(partial, byte)) {
      partial.bytes[partial.length++] = byte;
      if (partial.length == partial.expected) {
        AddCell(mapped, SequenceCell(partial));
        partial.length = 0;
      }
      return mapped;
    }
    mapped = BreakSequence(rules, partial);
  }
  if (rules.utf8 && Utf8LengthOfLead(byte) > 0) {
    partial.bytes[0] = byte;
    partial.length = 1;
    partial.expected = static_cast<std::uint8_t>(Utf8LengthOfLead(byte));
    return mapped;
  }
  if (mayAct && IsActingCode(byte)) {
    mapped.acts = true;
    return mapped;
  }
  AddCell(mapped, rules.cells[byte]);
  return mapped;
}

MappedByte BreakSequence(const CharacterRules& rules, PartialSequence& partial) {
  MappedByte mapped{};
  for (std::uint8_t index = 0; index < partial.length; ++index)
    AddCell(mapped, rules.cells[partial.bytes[index]]);
  partial.length = 0;
  return mapped;
}

MappedRun MapRun(const CharacterRules& rules, PartialSequence& partial, std::string_view run, char* out,
                 std::size_t room) {
  MappedRun mapped{0, 0};
  for (char character : run) {
    auto byte = static_cast<std::uint8_t>(character);
    // Printable ASCII outside a sequence is itself in every character set.
    if (partial.length == 0 && byte >= 0x20 && byte < 0x7F) {
      if (mapped.written == room) break;
      out[mapped.written++] = character;
      ++mapped.taken;
      continue;
    }
    PartialSequence next = partial;
    bool lineEnd = byte == kLineFeed || byte == kCarriageReturn;
    MappedByte cells = MapByte(rules, next, byte, lineEnd);
    if (mapped.written + TextLength(cells) > room) break;
    mapped.written += PutMappedByte(cells, byte, out + mapped.written);
    partial = next;
    ++mapped.taken;
  }
  return mapped;
}

std::size_t EndRun(const CharacterRules& rules, PartialSequence& partial, char* out) {
  return PutMappedByte(BreakSequence(rules, partial), 0, out);
}

}  // namespace platform
