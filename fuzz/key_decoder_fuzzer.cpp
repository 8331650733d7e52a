// The key decoder on any byte stream with pauses in it. Every byte ends in a
// key or is dropped; a key is decoded from the bytes of one burst only (after
// a pause the decoder asks for no more); nothing is asked for once the
// stream has ended; a character key is the last byte it took (an Esc only
// when nothing came in time behind it); an extended key is one the PC
// keyboard has.
//
// Input: the bytes as they come; FF FF is one byte FF, an FF before any other
// byte (or at the end) is a pause.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/key_decoder.h"
#include "fuzz_support.h"

namespace {

using platform::DecodedKey;
using platform::KeyKind;

constexpr int kPause = -2;

struct Stream {
  std::vector<int> items;  // bytes 0..255 and pauses
  std::size_t next = 0;
  int bytesTaken = 0;
  int lastByte = -1;
  int lastAnswer = 0;         // what the last call gave
  bool nextAfterNothing = false;
  bool askedAfterEnd = false;
  bool ended = false;         // firstByte has said there is no more input

  bool AtEnd() const { return next >= items.size(); }

  int Take() {
    lastByte = items[next++];
    ++bytesTaken;
    return lastByte;
  }

  static int First(void* context) {
    auto& stream = *static_cast<Stream*>(context);
    if (stream.ended) stream.askedAfterEnd = true;
    // The first byte of a key is waited for: pauses before it do not count.
    while (!stream.AtEnd() && stream.items[stream.next] == kPause) ++stream.next;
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
    if (stream.AtEnd() || stream.items[stream.next] == kPause) return stream.lastAnswer = -1;
    return stream.lastAnswer = stream.Take();
  }
};

// The DOS scan codes the decoder may give: function keys plain and with
// Shift, Ctrl and Alt, the cursor and editing keys plain and with Ctrl, Alt
// with a letter, and Ctrl+@ (3).
std::bitset<256> KnownScanCodes() {
  std::bitset<256> known;
  for (int code = 59; code <= 68; ++code) known.set(code);    // F1..F10
  for (int code = 84; code <= 113; ++code) known.set(code);   // with Shift, Ctrl, Alt
  for (int code = 133; code <= 140; ++code) known.set(code);  // F11, F12
  for (int code : {71, 72, 73, 75, 77, 79, 80, 81, 82, 83}) known.set(code);
  for (int code : {119, 141, 132, 115, 116, 117, 145, 118}) known.set(code);
  for (int code = 16; code <= 25; ++code) known.set(code);  // Alt+Q..P
  for (int code = 30; code <= 38; ++code) known.set(code);  // Alt+A..L
  for (int code = 44; code <= 50; ++code) known.set(code);  // Alt+Z..M
  known.set(3);
  return known;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::bitset<256> known = KnownScanCodes();
  Stream stream;
  int total = 0;
  for (std::size_t at = 0; at < size; ++at) {
    if (data[at] == 0xFF && at + 1 < size && data[at + 1] == 0xFF) {
      stream.items.push_back(0xFF);
      ++at;
    } else {
      stream.items.push_back(data[at] == 0xFF ? kPause : data[at]);
    }
    if (stream.items.back() != kPause) ++total;
  }

  const platform::KeyByteSource source{Stream::First, Stream::Next, &stream};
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
    switch (key.kind) {
      case KeyKind::Character:
        if (key.code != stream.lastByte) fuzz::Fail("a character key that is not the last byte taken");
        if (key.code == 0) fuzz::Fail("character 0 (Ctrl+@ is an extended key)");
        if (key.code == 27 && stream.lastAnswer != -1) fuzz::Fail("Esc although more came in time");
        break;
      case KeyKind::Extended:
        if (!known[key.code]) fuzz::Fail("an extended key the keyboard does not have");
        break;
      case KeyKind::Dropped:
      case KeyKind::NoInput:
        break;
    }
  }
  if (stream.bytesTaken != total) fuzz::Fail("bytes left over or taken twice");
  return 0;
}
