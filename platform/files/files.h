// SPDX-License-Identifier: MIT
// The file services on the host file system: open, create, read, write, seek,
// size and close, and the process-wide mode in which existing files are opened.
//
// Names are DosName values (platform/files/dos_names.h): a DOS name with its typed
// spelling, or a converted host path, resolved as that header says; the
// string forms are names no one typed. An empty name is the standard input
// (reading) or standard output (writing), which is never opened or closed.
// Host failures come back as DOS error numbers (platform/base/dos_errors.h), each
// with the host's own error (errno) beside it: hostError is 0 where the DOS
// rules decided without one (a folder, the read-only bit, a write that took
// no byte). No function here reports anything: callers decide, usually
// through RunTimeError (platform/console/program.h) with a location of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/dos_errors.h"
#include "platform/base/standard_descriptors.h"
#include "platform/files/dos_names.h"

namespace platform {

// The process-wide access with which existing files are opened: 0 read-only,
// 2 read and write. It starts at 2.
inline constexpr std::uint8_t kOpenReadOnly = 0;
inline constexpr std::uint8_t kOpenReadWrite = 2;
std::uint8_t FileOpenMode();
void SetFileOpenMode(std::uint8_t mode);

// An open file. standardStream marks standard input or output, which no
// function here ever closes. output marks a file created for writing: its
// failed close maps as a write, any other's as a read.
struct FileHandle {
  int descriptor = -1;
  bool standardStream = false;
  bool output = false;
};

struct OpenResult {
  FileHandle file;
  DosError error = kNoError;
  int hostError = 0;
  DosRule rule = DosRule::None;  // why the DOS rules refused, with no host error
};

// What the existence test learns of an existing file: whether it can be
// opened with the given access, and a failure that leaves it without an
// answer: the want of descriptors (4) or memory (8), or a standard
// descriptor closed at start (6), which FileExists turns into the run-time
// error report. hostError is the host's errno of the failure without an
// answer, or of why the file cannot be opened (ENOENT, EACCES, EISDIR,
// ELOOP, ENXIO for a socket, ...); rule is the DOS rule that decided where
// the host gave none.
// The existence test's open of a file, for the open that follows: one owner
// at a time, so no stale copy can close a file that another reads. Moving
// hands it on; an owner that drops it closes it (its close failing is no
// one's concern, as nothing was read from it).
struct KeptFile {
  constexpr KeptFile() = default;
  constexpr KeptFile(int openDescriptor, std::uint8_t openMode)
      : descriptor(openDescriptor), mode(openMode) {}
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;
  constexpr KeptFile(KeptFile&& other) noexcept : descriptor(other.descriptor), mode(other.mode) {
    other.descriptor = -1;
  }
  constexpr KeptFile& operator=(KeptFile&& other) noexcept {
    if (this == &other) return *this;
    if (descriptor >= 0) Release(descriptor);
    descriptor = other.descriptor;
    mode = other.mode;
    other.descriptor = -1;
    return *this;
  }
  constexpr ~KeptFile() {
    if (descriptor >= 0) Release(descriptor);
  }
  bool Held() const { return descriptor >= 0; }

  int descriptor = -1;
  std::uint8_t mode = 0;  // the access it was opened with

 private:
  static void Release(int descriptor);
};

struct ProbeResult {
  bool openable = false;
  DosError fatalError = kNoError;
  int hostError = 0;
  DosRule rule = DosRule::None;
  KeptFile kept;  // the file opened, when it was
};

// Whether OpenExistingFile would open the file with the given access. A FIFO
// answers from its type and access rights without an open, which could take
// a writer's bytes or wait for one; a socket is never a file. A regular file
// or a device is opened (a device without waiting, then made blocking again)
// and comes back kept, for the OpenExistingFile that follows with the same
// access: the input is looked up and opened once, and a serial line or a
// tape never sees a second open. The empty name is not asked about: it is
// a standard stream.
ProbeResult ProbeExistingFile(const DosName& name, std::uint8_t mode);

// Opens an existing file with the given access (kOpenReadOnly or
// kOpenReadWrite). A directory is never opened (5). With kOpenReadWrite a file
// without any write permission bit is read-only (5), also for the superuser.
// The empty name gives the standard input. A file the existence test kept
// for the name with this access is taken, not opened again; one of another
// access is closed.
OpenResult OpenExistingFile(const DosName& name, std::uint8_t mode, KeptFile kept = {});
OpenResult OpenExistingFile(std::string_view dosName, std::uint8_t mode);

// Creates a file for writing, or empties an existing match and writes it in
// place (see ResolveName for the name a new file gets). Before anything is
// emptied, a regular file or block device that is the open input (when one
// is given) is refused (5, DosRule::OutputIsTheInput). In a shared folder another
// user's link on the way, or file or FIFO under the name, is refused (5,
// EACCES; platform/files/shared_folders.h). The empty name gives the standard
// output, or 6 (invalid handle) when start-up found it closed; it too is
// refused when it is the open input (>> in, 1<>in).
OpenResult CreateFile(const DosName& name, FileHandle input);
OpenResult CreateFile(std::string_view dosName);
// CreateFile's second half, for a name already resolved: the file is made
// exclusively, and one that appeared since the lookup is an existing file,
// with the read-only rule, or refused (5) under a new name in a shared
// folder. (Tests change the folder between the halves.)
OpenResult CreateResolvedFile(const ResolvedName& resolved, FileHandle input = {});

// bytes are the bytes delivered, also those delivered before a failure.
struct ReadResult {
  std::int64_t bytes = 0;
  DosError error = kNoError;
  int hostError = 0;
};

// Reads until size bytes are delivered or the file ends (a pipe is read
// until the block is full or the stream ends). A terminal is read like any
// stream, so a caller that must never wait for typed input asks FileSize
// once, at the open, and reads no terminal.
ReadResult ReadFile(FileHandle file, void* buffer, std::size_t size);

// One read of a stream (a pipe, FIFO, socket, device, or a file that
// reports size 0): hands on what it delivered, at least one byte of size,
// or none at the stream's end. It waits only while no byte is ready.
ReadResult ReadStream(FileHandle file, void* buffer, std::size_t size);

// One read of a socket, as ReadStream. A datagram or sequenced-packet
// socket hands over one record a read and drops what does not fit: a
// record larger than size is a read failure (30, the host's EMSGSIZE) that
// delivers none of its bytes, never a record cut short.
ReadResult ReadSocket(FileHandle file, void* buffer, std::size_t size);

// A socket's receive buffer (SO_RCVBUF) in bytes: the most a record it
// takes can hold. 0 when it cannot be asked.
std::int64_t ReceiveBufferSize(FileHandle file);

// Whether a read of the file would wait now: poll(2) finds no byte ready,
// no end and no error. A failing poll counts as a wait.
bool ReadWouldWait(FileHandle file);

// What a write, seek or close gives: the DOS error and the host's own
// (platform/base/dos_errors.h).
using WriteResult = HostResult;
using SeekResult = HostResult;
using CloseResult = HostResult;

// Writes all size bytes; anything less is 101. Uses only write(2) and
// poll(2), so signal handlers may call it. Once an end is under way
// (platform/process/signals.h) the rest goes out within the end's second. When
// written is given, the bytes the host took land there, also on a failure.
WriteResult WriteFile(FileHandle file, const void* buffer, std::size_t size, std::size_t* written = nullptr);

// Moves the file's position on by offset bytes from where it stands. A file
// that cannot be positioned (a pipe, a socket) fails and stays where it was.
SeekResult SeekFile(FileHandle file, std::int64_t offset);

struct SizeResult {
  std::int64_t size = 0;
  bool known = true;      // false for a stream that cannot be positioned (pipe)
  bool terminal = false;  // a terminal: size 0, and never to be read
  bool socket = false;    // a socket: read with ReadSocket
  DosError error = kNoError;
  int hostError = 0;
};

// The size of an open file: the bytes from its position to its end (its
// whole size when it was just opened), its position left as it was. A
// regular file or block device is measured, as the host reports it (the
// pseudo-files of /proc report 0, those of /sys often 4,096, whatever their
// reads deliver); a terminal is 0 and marked; a pipe, socket, FIFO or other
// device is not known.
SizeResult FileSize(FileHandle file);

// Whether the standard input is a stream of data that a dump could read: a
// pipe, FIFO, socket or regular file (not a terminal, not /dev/null or any
// other device, not one closed at start).
bool StandardInputIsData();

// Closes a file; the standard streams are left open. A failure maps as a
// write for a file created for writing, as a read for any other.
CloseResult CloseFile(FileHandle file);

}  // namespace platform
