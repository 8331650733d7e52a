// SPDX-License-Identifier: MIT
// The output channel: the one text stream that every part of the program
// writes to.
//
// At start-up it is bound to the console (platform/console/console.h), so messages
// reach the screen (standard error). The driver re-binds it once to the dump's
// destination, a named file or the standard output, with a buffer of its own.
// When that destination is a terminal, every byte is mapped by the character
// rules (platform/console/character_rules.h) as it enters the buffer: the buffer and
// every flush hold mapped bytes only. To a file or a pipe the bytes go as
// they are. The buffer is flushed between whole lines, and by FlushOutput
// before a read that may wait for its writer. A full buffer goes to a regular
// file in whole pages of the file (counted from where the file stood at the
// binding), the bytes behind the last page boundary staying for the next
// write; every other flush writes all the buffer holds. A write that the host does not
// take whole ends the program with run-time error 101 (platform/console/program.h);
// the bytes written before stay written. Binding the channel registers its
// part in every end of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files/files.h"

namespace platform {

// Binds the channel to the console device. Start-up does this once.
void BindOutputToConsole();

// Re-binds the channel to a file (the empty name: standard output) with the
// caller's buffer, creating the file or emptying it. On failure the channel
// stays on the console and the create's failure comes back whole (the DOS
// error, the host's, the DOS rule): 6 (invalid handle) for a standard
// output that was closed at start. On a terminal the buffer counts mapped
// bytes; it holds kMostTextOfAByte at least. A file that is the open input
// (when one is given) is never emptied: DosRule::OutputIsTheInput.
HostResult BindOutputToFile(const DosName& name, FileHandle input, char* buffer, std::size_t size);
HostResult BindOutputToFile(std::string_view dosName, char* buffer, std::size_t size);
// The page whose boundaries a full buffer's write to a regular file ends
// on; tests aim at it.
inline constexpr std::int64_t kPageSize = 4096;

void WriteText(std::string_view text);
void WriteChar(char character);
// Carriage return and line feed.
void WriteLineEnd();

// The hot path: room for up to size bytes in the channel's buffer, flushing
// first when it lacks them; CommitOutput then takes the bytes written there.
// size must not exceed the buffer. On the console and on a terminal the room
// is a staging room of kStagingRoom bytes, handed to the console or mapped
// into the buffer at commit (flushing first when the mapped bytes do not
// fit); size must not exceed it either, so whatever the program reserves at
// once (a rendered dump line) fits it.
inline constexpr std::size_t kStagingRoom = 4096;
char* ReserveOutput(std::size_t size);
void CommitOutput(std::size_t size);

// Writes what the buffer holds: whole lines, when called between them (the
// byte source does before a read of a stream that would wait, so a slow
// writer's lines come out as its bytes arrive).
void FlushOutput();
// Flushes and closes the channel (the standard output is flushed, never
// closed); the channel is then bound to the console again. Safe to call twice.
void CloseOutput();

// For the program's ends (platform/console/program.h): flushes and closes like
// CloseOutput but reports nothing, so a failure inside the run-time error
// report starts no second one; the first failure comes back. The channel is
// bound to the console afterwards, whatever happened.
DosError FinishOutput();

// For an end by a signal, async-signal-safe: writes the bytes the buffer
// holds (within the end's second, platform/process/signals.h), so the output keeps
// everything committed so far, and returns true. While a flush is under way
// it writes nothing and returns false: that flush, bound by the same second
// from now on, ends the program through FinishSignalEnd once it is over.
bool FlushOutputFromSignal();

}  // namespace platform
