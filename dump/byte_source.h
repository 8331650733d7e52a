// SPDX-License-Identifier: MIT
// The input byte source: hands the input to the scan one byte at a time,
// in blocks of 160 records of 128 bytes.
//
// The input's bytes are the bytes its reads deliver; no other byte is ever
// handed out as lying within it. A file that reports a size above 0 is read
// up to that size at most (one that grows shows what it held at the open)
// and ends where its reads end (one that shrinks, or reports more than it
// holds, as /sys files do). A file that reports 0 (the pseudo-files of
// /proc), a pipe, a FIFO or a socket is read to its end, and each read of it
// is handed on as it delivered, so a slow writer's lines come out as its
// bytes arrive. A terminal is never read: it is empty. A measured file is
// read up to 8 blocks at a time; anything else into room for a whole read
// (at least 64 KiB, for a socket its receive buffer), never only the rest
// of a block, since a record socket drops what does not fit and some
// devices refuse a short read. A record larger than the room is a read
// failure (30), never a silent loss. The scan takes the bytes block by
// block either way.
//
// A skip passes over the bytes of a measured file (a file, named or on
// standard input, or a block device) with a seek; anything else is read
// through. The bytes after it, and where the input ends, are those that
// reading through would give.
//
// A read that fails ends the input behind the bytes delivered before it:
// the scan dumps them, and CloseInput makes the run-time error report.
#pragma once

#include <cstdint>

#include "platform/base/counted_string.h"
#include "platform/files/files.h"

inline constexpr int kRecordSize = 128;
inline constexpr int kRecordsPerBlock = 160;
inline constexpr int kBlockSize = kRecordSize * kRecordsPerBlock;

// Opens the input (the empty name: standard input) under the FileOpenMode in
// force, takes its size and makes the first read (the file that the
// existence test kept for the name is taken, not opened again). A failure
// ends the program through the run-time error report (a first read that
// fails before it delivered a byte too).
void OpenInput(const platform::DosName& name, platform::KeptFile kept = {});
// The open input, which the output must never be.
platform::FileHandle InputFile();

// Hands out the next byte; true while it lies within the file. For a
// measured file, the call that hands out the last byte of the blocks read
// makes the next read; a stream is read by the call that wants a byte no
// read has delivered yet, and waits for it there.
bool NextByte(std::uint8_t& byte);

// The bytes from the one handed out next up to the end of the block or of the
// bytes the reads delivered, whichever comes first: NextByte would hand out
// each of them with true, without a read. Empty when none is waiting. The
// bytes lie in the read buffer and stay there until the next NextByte or
// PassPendingBytes.
struct ByteStretch {
  const std::uint8_t* bytes;
  std::int32_t length;
};
ByteStretch PendingBytes();

// Hands out the first count bytes of PendingBytes at once, as count calls of
// NextByte would: the same counters afterwards, and the next read made when
// they reach the end of the blocks read. count is at most the stretch's
// length.
void PassPendingBytes(std::int32_t count);

// Passes over count bytes, as count calls of NextByte would: the bytes
// handed out after it and the end are the same, and it stops where the
// input ends. In a measured file, bytes beyond the blocks read are passed
// with one seek to the block that holds the first byte wanted, and that
// block is read; the measured size bounds the seek as it bounds the reads.
// A count of 0 or less passes nothing.
void SkipInput(std::int64_t count);

// True once a read has failed: the input ended there, and no end mark is
// due.
bool InputFailed();

// Closes the input. A read that failed is reported here, once the scan has
// dumped the bytes delivered before it; a failed close maps as a read.
void CloseInput();

// --- Seams for tests ---------------------------------------------------

// How the reads are sized, an implementation choice that tests aim their
// edges at: a measured file's first read takes one block and each later one
// up to kBlocksPerRead blocks (kReadSize bytes); a stream's read offers at
// least kLeastStreamRoom bytes.
inline constexpr std::int32_t kBlocksPerRead = 8;
inline constexpr std::int32_t kReadSize = kBlocksPerRead * kBlockSize;
inline constexpr std::int64_t kLeastStreamRoom = 64 * 1024;

// The input's size: for a file that reported one, that size until its
// reads end; otherwise, and once they have ended, the bytes they delivered
// (and the bytes a skip's seek passed before them).
std::int64_t InputSize();
