// SPDX-License-Identifier: MIT
// The input byte source.
#include "dump/byte_source.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "platform/console/channel.h"
#include "platform/console/program.h"
#include "platform/files/files.h"

namespace {

// The call sites the run-time error report names: fixed values, not places
// in this build's code, so a report reads the same from every build.
constexpr platform::CodeLocation kOpenSite{0x0001, 0x0052};
constexpr platform::CodeLocation kSizeSite{0x0001, 0x0077};
constexpr platform::CodeLocation kReadSite{0x0001, 0x00A4};
constexpr platform::CodeLocation kCloseSite{0x0001, 0x0139};

// A measured file's read takes at most kBlocksPerRead blocks (byte_source.h);
// the scan still walks the buffer block by block.
static_assert(kReadSize % kBlockSize == 0, "a read takes whole blocks: the walk ends on a block's edge");

// The room a read of a stream offers: a whole read, never only the rest of
// a block. A datagram or sequenced-packet socket hands over one record a
// read and drops what does not fit, and some devices (/dev/kmsg) refuse a
// read shorter than their next message: at least 64 KiB, and for a socket
// its receive buffer, up to the most the buffer holds (kLeastStreamRoom in
// byte_source.h).
constexpr std::int64_t kMostStreamRoom = 4 * 1024 * 1024;

// A stream's read lands at the place in the first block where the walk
// stands in its block, so the blocks keep their edges: the buffer holds the
// most room behind any such place.
constexpr std::int32_t kBufferSize = (kMostStreamRoom / kBlockSize + 2) * kBlockSize;
static_assert(kBufferSize >= kReadSize && kBufferSize - kBlockSize >= kMostStreamRoom,
              "the buffer holds a measured file's read and a stream's whole room");

// The block buffer. All zero at the start, so it lies in memory the loader
// clears and takes no room in the program file; a read touches only what
// it fills.
struct InputBuffer {
  alignas(64) std::uint8_t bytes[kBufferSize];
};
constinit InputBuffer inputBuffer{};

struct Source {
  platform::FileHandle inputFile;
  // 0-based place in inputBuffer of the byte handed out next; within its
  // block, (recordIndex - 1) * 128 + byteIndex - 1 of records and bytes from 1.
  std::int32_t bufferOffset;
  // The end of the blocks the last read was for: where the walk reaches the
  // end of the buffer, and a measured file's next read is made. A stream's
  // is the buffer's end, which its reads never reach.
  std::int32_t bufferEnd;
  // A stream: the room each read offers, and whether it is a socket, whose
  // reads hand over whole records.
  std::int32_t streamRoom;
  bool socket;
  // Both count from where the input stood at the open. A skip's seek
  // passes bytes that count as fetched and delivered, though no read
  // delivered them: none of them is ever handed out.
  std::int64_t bytesFetched;        // bytes handed out (or skipped) since the open
  std::int64_t bytesDelivered;      // bytes the reads delivered (or the seek passed)
  std::int64_t sizeAtOpen;          // a measured file: the size it reported
  bool measured;                    // reported a size above 0: read as byte_source.h says
  bool readsEnded;                  // the input's end is seen: no read is made again
  platform::ReadResult failedRead;  // the read that ended the input by failing
  CountedString<255> name;          // as the report's line in words names it
};
constinit Source source{};

// A read failed: the input ends behind the bytes delivered before it. The
// first read, at the open, that delivered nothing is reported at once, so
// the report comes before the header; any later one once the scan has
// dumped what was delivered (CloseInput).
[[noreturn]] void ReportRead(const platform::ReadResult& read) {
  platform::RunTimeError(kReadSite,
                         {platform::FailedStep::Read, read.error, source.name.View(), read.hostError});
}

void ReadFailed(const platform::ReadResult& read, bool atOpen) {
  if (atOpen && source.bytesDelivered == 0) ReportRead(read);
  source.failedRead = read;
  source.readsEnded = true;
}

// Reads a measured file's next blocks into the buffer: as many as asked
// for, up to the size it reported. The first read, and the first after a
// skip's seek, take one block: a dump of a few lines needs no more, and
// touches no more of the buffer. A read that delivers less than it asked
// for ends the reads.
void ReadBlocks(std::int64_t asked, bool atOpen) {
  source.bufferOffset = 0;
  if (source.readsEnded) return;
  std::int64_t wanted = asked;
  if (source.sizeAtOpen - source.bytesDelivered < wanted) wanted = source.sizeAtOpen - source.bytesDelivered;
  platform::ReadResult read =
      wanted > 0 ? platform::ReadFile(source.inputFile, inputBuffer.bytes, static_cast<std::size_t>(wanted))
                 : platform::ReadResult{};
  source.bytesDelivered += read.bytes;
  if (read.bytes < wanted || wanted < asked) source.readsEnded = true;
  if (read.error != platform::kNoError) ReadFailed(read, atOpen);
  std::int64_t blocks = (wanted + kBlockSize - 1) / kBlockSize;
  source.bufferEnd = static_cast<std::int32_t>(blocks > 1 ? blocks * kBlockSize : kBlockSize);
}

// Reads on in a stream, once every byte delivered has been handed out:
// into the room for a whole read, from the place in the first block where
// the walk stands in its block. Before a read that would wait for the
// writer, the lines dumped so far go out.
void ReadOn(bool atOpen) {
  if (source.readsEnded) return;
  if (platform::ReadWouldWait(source.inputFile)) platform::FlushOutput();
  source.bufferOffset %= kBlockSize;
  std::uint8_t* room = inputBuffer.bytes + source.bufferOffset;
  auto size = static_cast<std::size_t>(source.streamRoom);
  platform::ReadResult read = source.socket ? platform::ReadSocket(source.inputFile, room, size)
                                            : platform::ReadStream(source.inputFile, room, size);
  source.bytesDelivered += read.bytes;
  if (read.bytes == 0) source.readsEnded = true;
  if (read.error != platform::kNoError) ReadFailed(read, atOpen);
}

// How the input is read (byte_source.h), decided from the opened input
// itself: a second open of the name could fail, or find another file.
void ChooseReadStrategy(platform::FileHandle file) {
  platform::SizeResult size = platform::FileSize(file);
  if (size.error != platform::kNoError)
    platform::RunTimeError(kSizeSite,
                           {platform::FailedStep::Read, size.error, source.name.View(), size.hostError});
  source.measured = size.known && size.size > 0;
  source.sizeAtOpen = source.measured ? size.size : 0;
  source.readsEnded = size.terminal;
  source.socket = size.socket;
  std::int64_t room = size.socket ? platform::ReceiveBufferSize(file) : 0;
  source.streamRoom = static_cast<std::int32_t>(std::clamp(room, kLeastStreamRoom, kMostStreamRoom));
}

// Counts count bytes as handed out, at most to the end of the block. The
// one that is the last of a measured file's blocks read reads the next
// ones; a stream reads when a byte is wanted (NextByte). Once the reads
// have ended the buffer is walked again unchanged; none of its bytes counts
// any more.
void PassBytes(std::int32_t count) {
  source.bytesFetched += count;
  source.bufferOffset += count;
  if (source.bufferOffset < source.bufferEnd) return;
  if (source.measured) {
    ReadBlocks(kReadSize, false);
    return;
  }
  source.bufferOffset = 0;
}

// A skip that reaches beyond the blocks read, in a measured file (a file
// or block device: it can seek): the blocks before the one that holds the
// byte at target (counted from the open) are passed with one seek from
// where the input stands (standard input may start inside its file), and
// that block is read. The measured size bounds the seek as it bounds the
// reads: a target at or past it seeks to the last block, whose read finds
// where the file ends now. Blocks keep their places, so the reads from here
// on deliver what reading through would. A seek that fails leaves the input
// where it was, to be read through.
void SeekToBlockOf(std::int64_t target) {
  std::int64_t block = target / kBlockSize * kBlockSize;
  std::int64_t lastBlock = (source.sizeAtOpen - 1) / kBlockSize * kBlockSize;
  if (block > lastBlock) block = lastBlock;
  // Reads not ended stop on a block's edge: the next is that block's anyway.
  if (block <= source.bytesDelivered) return;
  if (platform::SeekFile(source.inputFile, block - source.bytesDelivered).error != platform::kNoError) return;
  source.bytesDelivered = block;
  source.bytesFetched = block;
  ReadBlocks(kBlockSize, false);
}

}  // namespace

void OpenInput(const platform::DosName& name, platform::KeptFile kept) {
  platform::OpenResult opened = platform::OpenExistingFile(name, platform::FileOpenMode(), std::move(kept));
  source.name = platform::NameAsTyped(name);
  if (opened.error != platform::kNoError)
    platform::RunTimeError(kOpenSite, {platform::FailedStep::Open, opened.error, source.name.View(),
                                       opened.hostError, opened.rule});
  source.inputFile = opened.file;
  source.bytesDelivered = 0;
  source.failedRead = {};
  ChooseReadStrategy(source.inputFile);
  if (source.measured) {
    ReadBlocks(kBlockSize, true);
  } else {
    source.bufferOffset = 0;
    source.bufferEnd = kBufferSize;
    ReadOn(true);
  }
  source.bytesFetched = 0;
}

platform::FileHandle InputFile() { return source.inputFile; }

bool NextByte(std::uint8_t& byte) {
  if (!source.measured && source.bytesFetched == source.bytesDelivered) ReadOn(false);
  byte = inputBuffer.bytes[source.bufferOffset];
  // Decided before a block read: only a byte that a read delivered counts.
  bool withinFile = source.bytesFetched < source.bytesDelivered;
  PassBytes(1);
  return withinFile;
}

ByteStretch PendingBytes() {
  std::int32_t inBlock = kBlockSize - source.bufferOffset % kBlockSize;
  std::int64_t inFile = source.bytesDelivered - source.bytesFetched;
  std::int32_t length = inFile < inBlock ? static_cast<std::int32_t>(inFile < 0 ? 0 : inFile) : inBlock;
  return {inputBuffer.bytes + source.bufferOffset, length};
}

void PassPendingBytes(std::int32_t count) {
  assert(count >= 0 && count <= PendingBytes().length && "took more than the pending stretch");
  PassBytes(count);
}

void SkipInput(std::int64_t count) {
  if (count <= 0) return;
  const std::int64_t target = source.bytesFetched + count;
  if (source.measured && !source.readsEnded && target > source.bytesDelivered) SeekToBlockOf(target);
  // The rest is read through: whole stretches of a block at once, and the
  // byte that lies outside the input ends the skip, as NextByte says.
  std::uint8_t byte = 0;
  while (source.bytesFetched < target) {
    std::int64_t left = target - source.bytesFetched;
    ByteStretch pending = PendingBytes();
    if (pending.length > 0) {
      PassBytes(pending.length < left ? pending.length : static_cast<std::int32_t>(left));
      continue;
    }
    if (!NextByte(byte)) return;
  }
}

bool InputFailed() { return source.failedRead.error != platform::kNoError; }

void CloseInput() {
  if (InputFailed()) ReportRead(source.failedRead);
  platform::CloseResult closed = platform::CloseFile(source.inputFile);
  if (closed.error != platform::kNoError)
    platform::RunTimeError(kCloseSite,
                           {platform::FailedStep::Close, closed.error, source.name.View(), closed.hostError});
  source.inputFile = {};
}

std::int64_t InputSize() {
  if (source.measured && !source.readsEnded) return source.sizeAtOpen;
  return source.bytesDelivered;
}
