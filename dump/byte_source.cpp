// The input byte source.
#include "dump/byte_source.h"

#include <cassert>

#include "platform/channel.h"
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
  std::int32_t recordsRead;   // whole records the last block read delivered
  std::int64_t bytesFetched;  // bytes handed out since the open
  std::int64_t fileSize;      // taken at the open (a stream: delivered so far)
  bool sizeFromReads;         // a stream: the size grows with each read
} source;

void ReadBlock() {
  // A stream's next block may wait for its writer: the lines dumped so far
  // go out first.
  if (source.sizeFromReads) platform::FlushOutput();
  platform::ReadResult read = platform::ReadFile(source.inputFile, source.inputBuffer, kBlockSize);
  if (read.error != platform::kNoError) platform::RunTimeError(read.error, kReadSite);
  source.recordsRead = static_cast<std::int32_t>(read.bytes / kRecordSize);
  if (source.sizeFromReads) source.fileSize += read.bytes;
}

// The size from the opened input itself: a second open of the name could
// fail, or find another file, and show a non-empty input as empty.
std::int64_t FileSizeOf(platform::FileHandle file) {
  platform::SizeResult size = platform::FileSize(file);
  if (size.error != platform::kNoError) platform::RunTimeError(size.error, kSizeSite);
  source.sizeFromReads = !size.known;
  return size.known ? size.size : 0;
}

// Counts count bytes as handed out, at most to the end of the block; the one
// that is the block's last reads the next block.
void PassBytes(std::int32_t count) {
  source.bytesFetched += count;
  source.blockOffset += count;
  if (source.blockOffset < kBlockSize) return;
  source.blockOffset = 0;
  // With no whole record in the last block the buffer is walked again
  // unchanged: the end of the file has been seen.
  if (source.recordsRead > 0) ReadBlock();
}

}  // namespace

void OpenInput(const CountedString<255>& name) {
  platform::OpenResult opened = platform::OpenExistingFile(name.View(), platform::FileOpenMode());
  if (opened.error != platform::kNoError) platform::RunTimeError(opened.error, kOpenSite);
  source.inputFile = opened.file;
  source.fileSize = FileSizeOf(source.inputFile);
  source.blockOffset = 0;
  ReadBlock();
  source.bytesFetched = 0;
}

bool NextByte(std::uint8_t& byte) {
  byte = source.inputBuffer[source.blockOffset];
  // Decided before a block read: a stream's size grows with the read.
  bool withinFile = source.bytesFetched + 1 <= source.fileSize;
  PassBytes(1);
  return withinFile;
}

ByteStretch PendingBytes() {
  std::int32_t inBlock = kBlockSize - source.blockOffset;
  std::int64_t inFile = source.fileSize - source.bytesFetched;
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

std::int64_t InputSize() { return source.fileSize; }
