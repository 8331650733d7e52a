// The input byte source.
#include "dump/byte_source.h"

#include <cassert>

#include "platform/files.h"
#include "platform/program.h"

namespace {

constexpr platform::CodeLocation kOpenSite{0x0001, 0x0052};
constexpr platform::CodeLocation kSizeSite{0x0001, 0x0077};
constexpr platform::CodeLocation kReadSite{0x0001, 0x00A4};
constexpr platform::CodeLocation kCloseSite{0x0001, 0x0139};

struct Source {
  platform::FileHandle inputFile;
  alignas(64) std::uint8_t inputBuffer[kBlockSize];
  // 0-based place in inputBuffer of the byte handed out next, that is
  // (recordIndex - 1) * 128 + byteIndex - 1 of records and bytes from 1.
  std::int32_t blockOffset;
  std::int64_t bytesFetched;    // bytes handed out since the open
  std::int64_t bytesDelivered;  // bytes the reads have delivered since the open
  std::int64_t sizeAtOpen;      // a measured file: the size it reported
  bool measured;                // read up to sizeAtOpen at most
  bool readsEnded;              // the input's end is seen: no read is made again
} source;

// Reads the next block. A measured file is read up to its size at most, so
// a file that grows shows what it held at the open; any input ends where a
// read delivers less than it asked for (a file that shrank, or reports more
// than it holds), and nothing is read again after that.
void ReadBlock() {
  if (source.readsEnded) return;
  std::int64_t wanted = kBlockSize;
  if (source.measured && source.sizeAtOpen - source.bytesDelivered < wanted)
    wanted = source.sizeAtOpen - source.bytesDelivered;
  platform::ReadResult read =
      wanted > 0 ? platform::ReadFile(source.inputFile, source.inputBuffer, static_cast<std::size_t>(wanted))
                 : platform::ReadResult{};
  if (read.error != platform::kNoError) platform::RunTimeError(read.error, kReadSite);
  source.bytesDelivered += read.bytes;
  if (read.bytes < wanted || wanted < kBlockSize) source.readsEnded = true;
}

// How the input is read, from the opened input itself: a second open of the
// name could fail, or find another file. A file that reports a size above 0
// is measured; one that reports 0 (the pseudo-files of /proc) is read to its
// end like a pipe; a terminal is never read.
void TakeSize(platform::FileHandle file) {
  platform::SizeResult size = platform::FileSize(file);
  if (size.error != platform::kNoError) platform::RunTimeError(size.error, kSizeSite);
  source.measured = size.known && size.size > 0;
  source.sizeAtOpen = source.measured ? size.size : 0;
  source.readsEnded = size.terminal;
}

// Counts count bytes as handed out, at most to the end of the block; the one
// that is the block's last reads the next block.
void PassBytes(std::int32_t count) {
  source.bytesFetched += count;
  source.blockOffset += count;
  if (source.blockOffset < kBlockSize) return;
  source.blockOffset = 0;
  // Once the reads have ended the buffer is walked again unchanged; none of
  // its bytes counts any more.
  ReadBlock();
}

}  // namespace

void OpenInput(const CountedString<255>& name) {
  platform::OpenResult opened = platform::OpenExistingFile(name.View(), platform::FileOpenMode());
  if (opened.error != platform::kNoError) platform::RunTimeError(opened.error, kOpenSite);
  source.inputFile = opened.file;
  source.bytesDelivered = 0;
  TakeSize(source.inputFile);
  source.blockOffset = 0;
  ReadBlock();
  source.bytesFetched = 0;
}

bool NextByte(std::uint8_t& byte) {
  byte = source.inputBuffer[source.blockOffset];
  // Decided before a block read: only a byte that a read delivered counts.
  bool withinFile = source.bytesFetched < source.bytesDelivered;
  PassBytes(1);
  return withinFile;
}

ByteStretch PendingBytes() {
  std::int32_t inBlock = kBlockSize - source.blockOffset;
  std::int64_t inFile = source.bytesDelivered - source.bytesFetched;
  std::int32_t length = inFile < inBlock ? static_cast<std::int32_t>(inFile < 0 ? 0 : inFile) : inBlock;
  return {source.inputBuffer + source.blockOffset, length};
}

void TakeBytes(std::int32_t count) {
  assert(count >= 0 && count <= PendingBytes().length && "took more than the pending stretch");
  PassBytes(count);
}

void CloseInput() {
  platform::DosError error = platform::CloseFile(source.inputFile);
  if (error != platform::kNoError) platform::RunTimeError(error, kCloseSite);
  source.inputFile = {};
}

std::int64_t InputSize() {
  if (source.measured && !source.readsEnded) return source.sizeAtOpen;
  return source.bytesDelivered;
}
