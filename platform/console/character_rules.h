// SPDX-License-Identifier: MIT
// The character rules of the PC screen on the host terminal: the bytes the
// terminal is sent for each byte of text, so that every code shows as one
// character cell and no byte of the text acts on the terminal.
//
// - Codes 7, 8, 10 and 13 are acting codes: bell, backspace, line feed and
//   carriage return. The rules only name them; the caller acts on them.
// - Every other code below 32, and 127, shows as its code page 437 glyph
//   (0 as a blank).
// - In a UTF-8 locale a valid UTF-8 sequence is one cell, sent as it is; a C1
//   control (U+0080..U+009F) and a character that does not take exactly one
//   cell (wide, combining, format characters) are sent as "?". Any other byte
//   128..255 shows as its code page 437 glyph. Glyphs are sent in UTF-8.
// - In a single-byte locale a byte 128..255 that the character set makes a
//   control, or has no character for, is sent as "?", every other one as it
//   is; a glyph that the set lacks is "?". In the C and POSIX locales, whose
//   set is ASCII, every byte 128..255 is "?".
//
// The rules are chosen once from the LC_CTYPE locale. The mapping itself is
// pure: the caller holds the rules and the UTF-8 sequence in progress, which
// carries a character across writes of single bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

// The bytes that show one cell.
struct CellText {
  char bytes[4];
  std::uint8_t length;
};

struct CharacterRules {
  bool utf8 = false;
  // How each code shows when it is no part of a UTF-8 sequence.
  CellText cells[256] = {};
};

// The rules of the LC_CTYPE locale at the call.
CharacterRules LocaleCharacterRules();

// A UTF-8 sequence being gathered; it starts empty.
struct PartialSequence {
  std::uint8_t bytes[4] = {};
  std::uint8_t length = 0;
  std::uint8_t expected = 0;
};

bool IsActingCode(std::uint8_t code);

// What one byte of text gives: the cells it completes, in order (those of a
// sequence it breaks, then its own), and whether the byte is an acting code,
// which comes after those cells. A byte that starts or continues a sequence
// gives nothing yet.
struct MappedByte {
  CellText cells[4];
  std::uint8_t count;
  bool acts;
};

// In a text that may not act (mayAct false), an acting code shows as its
// glyph.
MappedByte MapByte(const CharacterRules& rules, PartialSequence& partial, std::uint8_t byte,
                   bool mayAct = true);

// The cells of a sequence that did not complete, its bytes as glyphs (none
// when no sequence is in progress); the sequence is empty afterwards.
MappedByte BreakSequence(const CharacterRules& rules, PartialSequence& partial);

// The most bytes one byte of text can give: a broken sequence of three bytes
// as glyphs, then the byte's own glyph, three bytes each.
inline constexpr std::size_t kMostTextOfAByte = 12;

// A run of bytes mapped for a terminal that is sent text without a cursor of
// the caller's (the output channel's dump): each byte's cells in order. Only
// CR and LF pass as they are, the line ends; a bell and a backspace show as
// their glyphs, since nothing keeps a cursor that they could act on.
struct MappedRun {
  std::size_t taken;    // bytes of the run mapped
  std::size_t written;  // bytes written for them
};

// Maps bytes of run into out, at most room bytes; it stops before a byte
// whose text would not fit (room for kMostTextOfAByte always takes one).
MappedRun MapRun(const CharacterRules& rules, PartialSequence& partial, std::string_view run, char* out,
                 std::size_t room);

// Writes a sequence still in progress as glyphs, at most kMostTextOfAByte
// bytes (at the end of the text); gives their count.
std::size_t EndRun(const CharacterRules& rules, PartialSequence& partial, char* out);

}  // namespace platform
