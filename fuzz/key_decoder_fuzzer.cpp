// SPDX-License-Identifier: MIT
// The key decoder on streams of known terminal sequences, unknown ones and
// single bytes, with pauses between them. The keys that come out are exactly
// the keys of the known sequences and of the single bytes, in order; an
// unknown sequence, or one cut short, gives nothing. A pause is the byte
// source's answer "nothing came in time", so no clock is involved.
//
// The known sequences and the key each gives are a table of their own here,
// written from the terminals' forms (xterm, VT220, Linux console) and the
// PC keyboard's scan codes:
//
//   key        plain  Shift  Ctrl  Alt      sequences
//   F1..F4     59..   84..   94..  104..    ESC O P..S, ESC [ 11..14 ~,
//                                           ESC [ [ A..D, ESC [ 1 ; m P..S
//   F5         63     88     98    108      ESC [ 15 ~, ESC [ [ E
//   F6..F10    64..   89..   99..  109..    ESC [ 17..21 ~
//   F11, F12   133,4  135,6  137,8 139,140  ESC [ 23 ~, ESC [ 24 ~
//   Home       71            119            ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~
//   Up         72            141            ESC [ A, ESC O A
//   PgUp       73            132            ESC [ 5 ~
//   Left       75            115            ESC [ D, ESC O D
//   Right      77            116            ESC [ C, ESC O C
//   End        79            117            ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~
//   Down       80            145            ESC [ B, ESC O B
//   PgDn       81            118            ESC [ 6 ~
//   Insert     82                           ESC [ 2 ~
//   Delete     83                           ESC [ 3 ~
//
// with xterm's modifier parameter m (;2 Shift, ;3 Alt, ;5 Ctrl) as
// ESC [ 1 ; m X and ESC [ n ; m ~; a modifier without a column of its own
// gives the plain key. Alt with a letter is ESC and the letter (QWERTYUIOP
// 16..25, ASDFGHJKL 30..38, ZXCVBNM 44..50). A byte alone is its own
// character code; 0 (Ctrl+@) is the PC keyboard's extended key 3, and Esc
// alone is 27 when nothing follows in time.
//
// Besides the keys, every byte is taken once, none is asked for after the
// stream has ended, and none after a pause within one key.
//
// Input: a list of items, each a kind byte (its value modulo 8) and the bytes
// it needs:
//   0..2  a known sequence: one byte, its index in the table (modulo its size)
//   3     a single byte: the byte (an Esc is followed by a pause)
//   4     a pause
//   5     an unknown sequence: its form and parts
//   6     a sequence cut short by a pause
//   7     a sequence cut short by a control byte, which starts the next key
//         (an Esc there starts a known sequence)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/console/key_decoder.h"

namespace {

using platform::DecodedKey;
using platform::KeyKind;

constexpr int kPause = -2;
constexpr int kEsc = 27;

struct Key {
  KeyKind kind;
  int code;
  bool operator==(const Key&) const = default;
};

// A known sequence, the key it gives, and whether it must be followed by a
// pause to be what it is (Esc O alone is Alt+O; more behind it would make
// it the start of a longer sequence).
struct Known {
  std::string bytes;
  Key key;
  bool pauseBehind;
};

// The scan codes of a key: plain, with Shift, Ctrl, Alt (0: no code of its
// own, the plain key).
struct Codes {
  int plain, shift, control, alt;
};

constexpr Codes kF[12] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};
constexpr Codes kHome{71, 0, 119, 0}, kUp{72, 0, 141, 0}, kPgUp{73, 0, 132, 0};
constexpr Codes kLeft{75, 0, 115, 0}, kRight{77, 0, 116, 0};
constexpr Codes kEnd{79, 0, 117, 0}, kDown{80, 0, 145, 0}, kPgDn{81, 0, 118, 0};
constexpr Codes kInsert{82, 0, 0, 0}, kDelete{83, 0, 0, 0};

Key Extended(int code) { return {KeyKind::Extended, code}; }

// The modifier parameters and the column each picks.
struct ModifierColumn {
  const char* parameter;
  int Codes::*column;
};
constexpr ModifierColumn kModifiers[3] = {{"2", &Codes::shift}, {"3", &Codes::alt}, {"5", &Codes::control}};

int CodeWith(const Codes& codes, int Codes::*column) {
  return codes.*column != 0 ? codes.*column : codes.plain;
}

struct TildeKey {
  int number;
  Codes codes;
};
const TildeKey kTildeKeys[] = {
    {1, kHome},  {2, kInsert}, {3, kDelete}, {4, kEnd},   {5, kPgUp},   {6, kPgDn},   {7, kHome},
    {8, kEnd},   {11, kF[0]},  {12, kF[1]},  {13, kF[2]}, {14, kF[3]},  {15, kF[4]},  {17, kF[5]},
    {18, kF[6]}, {19, kF[7]},  {20, kF[8]},  {21, kF[9]}, {23, kF[10]}, {24, kF[11]},
};

struct LetterKey {
  char final;
  Codes codes;
};
// After ESC [ plain (P..S only with a modifier) and after ESC O.
const LetterKey kCursorLetters[] = {{'A', kUp},   {'B', kDown}, {'C', kRight},
                                    {'D', kLeft}, {'H', kHome}, {'F', kEnd}};
const LetterKey kFunctionLetters[] = {{'P', kF[0]}, {'Q', kF[1]}, {'R', kF[2]}, {'S', kF[3]}};

bool IsKnownTildeNumber(int number) {
  for (const TildeKey& key : kTildeKeys)
    if (key.number == number) return true;
  return false;
}

std::vector<Known> KnownSequences() {
  std::vector<Known> known;
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";
  for (const LetterKey& key : kCursorLetters) {
    known.push_back({csi + key.final, Extended(key.codes.plain), false});
    known.push_back({ss3 + key.final, Extended(key.codes.plain), false});
  }
  for (const LetterKey& key : kFunctionLetters)
    known.push_back({ss3 + key.final, Extended(key.codes.plain), false});
  for (const LetterKey* group : {kCursorLetters, kFunctionLetters}) {
    std::size_t count = group == kCursorLetters ? std::size(kCursorLetters) : std::size(kFunctionLetters);
    for (std::size_t i = 0; i < count; ++i)
      for (const ModifierColumn& modifier : kModifiers)
        known.push_back({csi + "1;" + modifier.parameter + group[i].final,
                         Extended(CodeWith(group[i].codes, modifier.column)), false});
  }
  for (const TildeKey& key : kTildeKeys) {
    std::string number = std::to_string(key.number);
    known.push_back({csi + number + "~", Extended(key.codes.plain), false});
    for (const ModifierColumn& modifier : kModifiers)
      known.push_back({csi + number + ";" + modifier.parameter + "~",
                       Extended(CodeWith(key.codes, modifier.column)), false});
  }
  for (int i = 0; i < 5; ++i)
    known.push_back({csi + "[" + static_cast<char>('A' + i), Extended(kF[i].plain), false});
  // Alt with a letter: the letter's key on the PC keyboard.
  const std::string_view rows[3] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int firstCode[3] = {16, 30, 44};
  for (int row = 0; row < 3; ++row)
    for (std::size_t i = 0; i < rows[row].size(); ++i) {
      char upper = rows[row][i];
      char lower = static_cast<char>(upper + ('a' - 'A'));
      int code = firstCode[row] + static_cast<int>(i);
      known.push_back({std::string("\x1b") + upper, Extended(code), upper == 'O'});
      known.push_back({std::string("\x1b") + lower, Extended(code), false});
    }
  return known;
}

const std::vector<Known>& Table() {
  static const std::vector<Known> table = KnownSequences();
  return table;
}

using fuzz::Reader;

// What the decoder is to see and to give.
struct Script {
  std::vector<int> items;  // bytes 0..255 and pauses
  std::vector<Key> keys;   // the keys it must give, in order

  void Add(std::string_view bytes) {
    for (char byte : bytes) items.push_back(static_cast<std::uint8_t>(byte));
  }
  void Pause() { items.push_back(kPause); }
  void AddKnown(const Known& known) {
    Add(known.bytes);
    keys.push_back(known.key);
    if (known.pauseBehind) Pause();
  }
  // A byte alone: its own code (Ctrl+@ is extended key 3).
  void AddSingle(int byte) {
    items.push_back(byte);
    keys.push_back(byte == 0 ? Extended(3) : Key{KeyKind::Character, byte});
  }
};

// Parameter and intermediate bytes of a control sequence; mostly digits and
// ';', now and then a private marker, a sub-parameter or an intermediate.
char ParameterByte(int choice) {
  constexpr std::string_view kBytes = "0123456789;0123456789;1;5?>=<:!$ ";
  return kBytes[static_cast<std::size_t>(choice) % kBytes.size()];
}

std::string Parameters(Reader& reader, int most) {
  std::string text;
  int count = reader.Next() % (most + 1);
  for (int i = 0; i < count; ++i) text += ParameterByte(reader.Next());
  return text;
}

// A final byte that names no key after ESC [ or ESC O.
char UnknownFinal(int choice) {
  constexpr std::string_view kKnownFinals = "ABCDFHPQRS~[";
  std::string finals;
  for (int byte = 0x40; byte <= 0x7E; ++byte)
    if (kKnownFinals.find(static_cast<char>(byte)) == std::string_view::npos)
      finals += static_cast<char>(byte);
  return finals[static_cast<std::size_t>(choice) % finals.size()];
}

// Sequences that name no key: read to their end, they give nothing.
void AddUnknown(Script& script, Reader& reader) {
  switch (reader.Next() % 6) {
    case 0:  // a final byte that names no key
      script.Add("\x1b[" + Parameters(reader, 6) + UnknownFinal(reader.Next()));
      return;
    case 1: {  // a number that names no key
      int number = reader.Next() * 3;
      if (IsKnownTildeNumber(number)) number += 100;
      std::string text = "\x1b[" + std::to_string(number);
      int modifier = reader.Next() % 12;
      if (modifier > 0) text += ";" + std::to_string(modifier);
      script.Add(text + "~");
      return;
    }
    case 2: {  // a known final behind a marker, a sub-parameter or a third number
      constexpr const char* kBreakers[] = {"?", ">", "=", "<", ":", "$", " ", "1;1;"};
      std::string parameters = Parameters(reader, 3);
      std::string breaker = kBreakers[reader.Next() % std::size(kBreakers)];
      std::size_t at =
          parameters.empty() ? 0 : static_cast<std::size_t>(reader.Next()) % (parameters.size() + 1);
      parameters.insert(at, breaker);
      constexpr std::string_view kFinals = "ABCDFHPQRS~";
      script.Add("\x1b[" + parameters + kFinals[static_cast<std::size_t>(reader.Next()) % kFinals.size()]);
      return;
    }
    case 3: script.Add(std::string("\x1bO") + UnknownFinal(reader.Next())); return;
    case 4: {  // the Linux console's form with a letter beyond E
      char byte = static_cast<char>(0x20 + reader.Next() % 95);
      if (byte >= 'A' && byte <= 'E') byte = static_cast<char>(byte + 5);
      script.Add(std::string("\x1b[[") + byte);
      return;
    }
    case 5: {  // Esc and a byte that is no letter
      constexpr std::string_view kBytes = "0123456789:;<=>?@\\]^_`{|}~";
      script.Add(std::string("\x1b") + kBytes[static_cast<std::size_t>(reader.Next()) % kBytes.size()]);
      return;
    }
  }
}

// The start of a control sequence without its final byte.
std::string Unfinished(Reader& reader) {
  if (reader.Next() % 4 == 0) return "\x1b[[";
  return "\x1b[" + Parameters(reader, 4);
}

Script ScriptOf(const std::uint8_t* data, std::size_t size) {
  Reader reader{data, size};
  Script script;
  const std::vector<Known>& table = Table();
  while (!reader.Done()) {
    switch (reader.Next() % 8) {
      case 0:
      case 1:
      case 2: script.AddKnown(table[static_cast<std::size_t>(reader.Next()) % table.size()]); break;
      case 3: {
        int byte = reader.Next();
        script.AddSingle(byte);
        if (byte == kEsc) script.Pause();
        break;
      }
      case 4: script.Pause(); break;
      case 5: AddUnknown(script, reader); break;
      case 6:
        script.Add(Unfinished(reader));
        script.Pause();
        break;
      case 7: {
        constexpr const char* kStarts[] = {"\x1b", "\x1bO", "\x1b[[", nullptr};
        const char* start = kStarts[reader.Next() % std::size(kStarts)];
        script.Add(start != nullptr ? std::string(start) : Unfinished(reader));
        int control = reader.Next() % 32;
        if (control == kEsc) {
          script.AddKnown(table[static_cast<std::size_t>(reader.Next()) % table.size()]);
        } else {
          script.AddSingle(control);
        }
        break;
      }
    }
  }
  return script;
}

// The bytes as the terminal sends them: firstByte waits for the first byte
// of a key, so pauses before it do not count; nextByte finds nothing at a
// pause.
struct Stream {
  const std::vector<int>* items;
  std::size_t next = 0;
  int bytesTaken = 0;
  int lastAnswer = 0;  // what the last call gave
  bool nextAfterNothing = false;
  bool askedAfterEnd = false;
  bool ended = false;  // firstByte has said there is no more input

  bool AtEnd() const { return next >= items->size(); }

  int Take() {
    ++bytesTaken;
    return (*items)[next++];
  }

  static int First(void* context) {
    auto& stream = *static_cast<Stream*>(context);
    if (stream.ended) stream.askedAfterEnd = true;
    while (!stream.AtEnd() && (*stream.items)[stream.next] == kPause) ++stream.next;
    if (stream.AtEnd()) {
      stream.ended = true;
      return stream.lastAnswer = -1;
    }
    return stream.lastAnswer = stream.Take();
  }

  static int Next(void* context) {
    auto& stream = *static_cast<Stream*>(context);
    if (stream.ended) stream.askedAfterEnd = true;
    if (stream.lastAnswer < 0) stream.nextAfterNothing = true;
    if (stream.AtEnd() || (*stream.items)[stream.next] == kPause) return stream.lastAnswer = -1;
    return stream.lastAnswer = stream.Take();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Script script = ScriptOf(data, size);
  int total = 0;
  for (int item : script.items)
    if (item != kPause) ++total;

  Stream stream{&script.items};
  const platform::KeyByteSource source{Stream::First, Stream::Next, &stream};
  std::vector<Key> keys;
  for (;;) {
    int before = stream.bytesTaken;
    stream.lastAnswer = 0;
    DecodedKey key = platform::DecodeKey(source);
    if (stream.askedAfterEnd) fuzz::Fail("asked for a byte after the stream ended");
    if (stream.nextAfterNothing) fuzz::Fail("asked for the next byte after none came in time");
    int taken = stream.bytesTaken - before;
    if (key.kind == KeyKind::NoInput) {
      if (taken != 0 || !stream.ended) fuzz::Fail("no input while bytes were left");
      break;
    }
    if (taken == 0) fuzz::Fail("a key from no bytes");
    if (key.kind != KeyKind::Dropped) keys.push_back({key.kind, key.code});
    if (keys.size() > script.keys.size()) fuzz::Fail("more keys than the stream holds");
    if (key.kind != KeyKind::Dropped && keys.back() != script.keys[keys.size() - 1])
      fuzz::Fail("a key other than the stream's next");
  }
  if (keys.size() != script.keys.size()) fuzz::Fail("fewer keys than the stream holds");
  if (stream.bytesTaken != total) fuzz::Fail("bytes left over or taken twice");
  return 0;
}
