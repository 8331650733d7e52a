// SPDX-License-Identifier: MIT
// The output channel (its rules: platform/console/channel.h). The buffer's fill
// count is kept in an atomic so that an end by a signal can write out
// exactly what was committed.
#include "platform/console/channel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/base/counted_string.h"
#include "platform/base/system_calls.h"
#include "platform/console/character_rules.h"
#include "platform/console/console.h"
#include "platform/console/program.h"
#include "platform/process/signals.h"

namespace platform {
namespace {

// The page cache takes whole pages fastest: a full buffer goes to a regular
// file up to a page boundary of the file (kPageSize, channel.h).

// Failing call sites, as the run-time error report shows them.
constexpr CodeLocation kFlushSite{0x1C9A, 0x04B6};
constexpr CodeLocation kCloseSite{0x1C9A, 0x0535};

// File: a file, a pipe or a device other than a terminal, bytes as they
// are. Terminal: the bytes mapped by the character rules.
enum class Binding { Console, File, Terminal };

struct Channel {
  Binding binding = Binding::Console;
  FileHandle file{};
  char* buffer = nullptr;
  std::size_t size = 0;
  // Read by the ends by a signal: the bytes committed to the buffer, the
  // file's descriptor (-1 on the console), whether a flush is writing them,
  // and whether an end waits for that flush.
  std::atomic<std::size_t> fill{0};
  std::atomic<int> signalDescriptor{-1};
  std::atomic<bool> flushing{false};
  std::atomic<bool> endWaiting{false};
  // ReserveOutput's room on the console and on a terminal.
  char staging[kStagingRoom]{};
  // On a terminal: the locale's rules, and a UTF-8 sequence that a text
  // left unfinished, carried into the next.
  CharacterRules rules{};
  PartialSequence partial{};
  // To a regular file: where the next write lands, counted from the file's
  // start, so a full buffer is written up to a page boundary.
  bool wholePages = false;
  std::int64_t filePosition = 0;
  // The destination's name, as the report's line in words names it (empty:
  // the standard output).
  CountedString<kNameLength> name;
  // An end's write that a terminal took only in part: the buffer's bytes up
  // to cutAt went out of the cutEnd it held (the bytes stay in the buffer).
  bool cut = false;
  std::size_t cutAt = 0;
  std::size_t cutEnd = 0;
};
constinit Channel channel;

// The channel's part in the program's ends.
void CloseCutLineFromSignal(bool lineEnd);
constexpr OutputEnd kOutputEnd = {.close = CloseOutput,
                                  .finish = FinishOutput,
                                  .flushFromSignal = FlushOutputFromSignal,
                                  .closeCutLine = CloseCutLineFromSignal};

static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the signal handlers read the channel's counters lock-free");

// The bytes of a full buffer to write now: to a regular file, up to the last
// page boundary of the file inside it (all of it when it reaches none);
// elsewhere all of it.
std::size_t WholePagesOf(std::size_t count) {
  if (!channel.wholePages) return count;
  std::int64_t end = channel.filePosition + static_cast<std::int64_t>(count);
  std::int64_t boundary = end - end % kPageSize;
  if (boundary <= channel.filePosition) return count;
  return static_cast<std::size_t>(boundary - channel.filePosition);
}

// An end's write that a terminal took only in part (the end's second ran
// out): where it stopped, for CloseCutLineFromSignal.
void NoteCut(std::size_t taken, std::size_t count) {
  if (channel.binding != Binding::Terminal || taken >= count || !EndUnderWay()) return;
  channel.cutAt = taken;
  channel.cutEnd = count;
  channel.cut = true;
}

// The bytes that complete the UTF-8 sequence that the first at bytes of
// the buffer end inside, at most to end; 0 when they end between
// characters.
std::size_t RestOfCharacter(std::size_t at, std::size_t end) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(channel.buffer);
  std::size_t lead = at;
  while (lead > 0 && at - lead < 4 && (bytes[lead - 1] & 0xC0) == 0x80) --lead;
  if (lead == 0 || (bytes[lead - 1] & 0xC0) != 0xC0) return 0;
  unsigned char first = bytes[lead - 1];
  std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  std::size_t rest = lead - 1 + length > at ? lead - 1 + length - at : 0;
  return rest < end - at ? rest : end - at;
}

// Writes what the buffer holds, or only its whole pages for a full buffer
// (the rest moves to the front of the buffer). What was not kept is gone
// afterwards, also on a failure (what the host refused is lost, what it took
// stays written). An end by a signal that came meanwhile bound the rest of
// this write to its second (the write knows how far it got) and is finished
// here.
WriteResult WriteBuffer(bool fullBuffer = false) {
  std::size_t count = channel.fill.load(std::memory_order_relaxed);
  if (count == 0) return {};
  std::size_t written = fullBuffer ? WholePagesOf(count) : count;
  channel.flushing.store(true);
  std::size_t taken = 0;
  WriteResult result = WriteFile(channel.file, channel.buffer, written, &taken);
  NoteCut(taken, written);
  std::size_t kept = result.error == kNoError ? count - written : 0;
  // The kept bytes, those behind the page boundary, move to the buffer's
  // start; the signal handler reads the fill only once the flush is over.
  if (kept > 0) std::memmove(channel.buffer, channel.buffer + written, kept);
  channel.fill.store(kept, std::memory_order_release);
  channel.filePosition += static_cast<std::int64_t>(written);
  channel.flushing.store(false);
  if (channel.endWaiting.exchange(false)) FinishSignalEnd();
  return result;
}

void FlushOrReport(bool fullBuffer = false) {
  WriteResult result = WriteBuffer(fullBuffer);
  if (result.error != kNoError)
    RunTimeError(kFlushSite, {FailedStep::Write, result.error, channel.name.View(), result.hostError});
}

// Where the file's next write lands, when the destination is a regular file:
// its offset, or for O_APPEND its size. False for anything else.
bool RegularFilePosition(int descriptor, std::int64_t& position) {
  struct stat status {};
  if (sys::FileStatus(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  int flags = sys::Control(descriptor, F_GETFL);
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    position = status.st_size;
    return true;
  }
  off_t offset = sys::Seek(descriptor, 0, SEEK_CUR);
  if (offset < 0) return false;
  position = offset;
  return true;
}

void ResetToConsole() {
  channel.signalDescriptor.store(-1);
  channel.binding = Binding::Console;
  channel.file = FileHandle{};
  channel.buffer = nullptr;
  channel.size = 0;
  channel.fill.store(0);
  channel.wholePages = false;
  channel.filePosition = 0;
}

// Maps a text into the buffer behind what it holds. A text whose mapped
// bytes do not fit there is mapped again after a flush, so the buffer, which
// counts mapped bytes, is flushed between whole texts (a rendering is whole
// lines); only a text larger than the whole buffer goes in pieces.
void MapText(std::string_view text) {
  std::size_t fill = channel.fill.load(std::memory_order_relaxed);
  PartialSequence before = channel.partial;
  MappedRun mapped = MapRun(channel.rules, channel.partial, text, channel.buffer + fill, channel.size - fill);
  if (mapped.taken < text.size() && fill > 0) {
    channel.partial = before;
    FlushOrReport();
    fill = 0;
    mapped = MapRun(channel.rules, channel.partial, text, channel.buffer, channel.size);
  }
  channel.fill.store(fill + mapped.written, std::memory_order_release);
  text.remove_prefix(mapped.taken);
  while (!text.empty()) {
    FlushOrReport();
    mapped = MapRun(channel.rules, channel.partial, text, channel.buffer, channel.size);
    channel.fill.store(mapped.written, std::memory_order_release);
    text.remove_prefix(mapped.taken);
  }
}

// A sequence that the text left unfinished, as glyphs; reports nothing.
WriteResult EndMappedText() {
  WriteResult result;
  if (channel.size - channel.fill.load(std::memory_order_relaxed) < kMostTextOfAByte) result = WriteBuffer();
  std::size_t fill = channel.fill.load(std::memory_order_relaxed);
  std::size_t written = EndRun(channel.rules, channel.partial, channel.buffer + fill);
  channel.fill.store(fill + written, std::memory_order_release);
  return result;
}

// Flushes and closes; the first failure comes back whole, what failed and
// why (its error kNoError when none did).
Failure Finish() {
  Failure failure{FailedStep::Write, kNoError, {}, 0, DosRule::None};
  if (channel.binding == Binding::Console) return failure;
  WriteResult written;
  if (channel.binding == Binding::Terminal && channel.partial.length > 0) written = EndMappedText();
  WriteResult flushed = WriteBuffer();
  if (written.error == kNoError) written = flushed;
  FileHandle file = channel.file;
  ResetToConsole();
  CloseResult closed = CloseFile(file);
  if (written.error != kNoError) {
    failure.error = written.error;
    failure.hostError = written.hostError;
  } else if (closed.error != kNoError) {
    failure = {FailedStep::Close, closed.error, {}, closed.hostError, DosRule::None};
  }
  failure.name = channel.name.View();
  return failure;
}

[[gnu::cold]] char* ReserveStaging(std::size_t size) {
  assert(size <= kStagingRoom && "reserved more than the staging room");
  static_cast<void>(size);
  return channel.staging;
}

[[gnu::cold]] void CommitStaging(std::size_t size) {
  std::string_view text(channel.staging, size);
  if (channel.binding == Binding::Console) {
    ConsoleWrite(text);
    return;
  }
  MapText(text);
}

void BufferText(std::string_view text) {
  while (!text.empty()) {
    std::size_t fill = channel.fill.load(std::memory_order_relaxed);
    if (fill == channel.size) {
      FlushOrReport(true);
      fill = channel.fill.load(std::memory_order_relaxed);
    }
    std::size_t room = channel.size - fill;
    std::size_t taken = text.size() < room ? text.size() : room;
    std::memcpy(channel.buffer + fill, text.data(), taken);
    channel.fill.store(fill + taken, std::memory_order_release);
    text.remove_prefix(taken);
  }
}

}  // namespace

void BindOutputToConsole() {
  AtProgramEnd(kOutputEnd);
  if (channel.binding != Binding::Console) CloseOutput();
  ResetToConsole();
}

HostResult BindOutputToFile(std::string_view dosName, char* buffer, std::size_t size) {
  return WithNameNoOneTyped(dosName, HostResult{kPathNotFound}, [&](const DosName& name) {
    return BindOutputToFile(name, FileHandle{}, buffer, size);
  });
}

HostResult BindOutputToFile(const DosName& name, FileHandle input, char* buffer, std::size_t size) {
  assert(buffer != nullptr && size >= kMostTextOfAByte && "the channel needs a buffer");
  AtProgramEnd(kOutputEnd);
  if (channel.binding != Binding::Console) CloseOutput();
  OpenResult created = CreateFile(name, input);
  if (created.error != kNoError) return {created.error, created.hostError, created.rule};
  channel.name = NameAsTyped(name);
  channel.file = created.file;
  channel.buffer = buffer;
  channel.size = size;
  channel.fill.store(0);
  channel.binding = sys::IsTerminal(created.file.descriptor) ? Binding::Terminal : Binding::File;
  channel.wholePages =
      channel.binding == Binding::File && RegularFilePosition(created.file.descriptor, channel.filePosition);
  if (channel.binding == Binding::Terminal) {
    channel.rules = LocaleCharacterRules();
    channel.partial = PartialSequence{};
  }
  channel.signalDescriptor.store(created.file.descriptor, std::memory_order_release);
  return {};
}

void WriteText(std::string_view text) {
  switch (channel.binding) {
    case Binding::Console: ConsoleWrite(text); return;
    case Binding::File: BufferText(text); return;
    case Binding::Terminal: MapText(text); return;
  }
}

void WriteChar(char character) { WriteText(std::string_view(&character, 1)); }

void WriteLineEnd() {
  switch (channel.binding) {
    case Binding::Console: ConsoleLineEnd(); return;
    case Binding::File: BufferText("\r\n"); return;
    case Binding::Terminal: MapText("\r\n"); return;
  }
}

char* ReserveOutput(std::size_t size) {
  if (channel.binding != Binding::File) return ReserveStaging(size);
  assert(size <= channel.size && "reserved more than the channel's buffer");
  if (channel.size - channel.fill.load(std::memory_order_relaxed) < size) {
    FlushOrReport(true);
    // What a page write kept back can leave too little room for a large
    // reservation (a buffer of a few pages): then the buffer goes whole.
    if (channel.size - channel.fill.load(std::memory_order_relaxed) < size) FlushOrReport();
  }
  return channel.buffer + channel.fill.load(std::memory_order_relaxed);
}

void CommitOutput(std::size_t size) {
  if (channel.binding != Binding::File) {
    CommitStaging(size);
    return;
  }
  channel.fill.store(channel.fill.load(std::memory_order_relaxed) + size, std::memory_order_release);
}

void FlushOutput() {
  if (channel.binding != Binding::Console) FlushOrReport();
}

void CloseOutput() {
  Failure failure = Finish();
  if (failure.error != kNoError) RunTimeError(kCloseSite, failure);
}

DosError FinishOutput() { return Finish().error; }

bool FlushOutputFromSignal() {
  int descriptor = channel.signalDescriptor.load(std::memory_order_acquire);
  if (descriptor < 0) return true;
  if (channel.flushing.load()) {
    channel.endWaiting.store(true);
    return false;
  }
  std::size_t count = channel.fill.load(std::memory_order_acquire);
  std::size_t taken = 0;
  WriteFile(FileHandle{descriptor, false}, channel.buffer, count, &taken);
  NoteCut(taken, count);
  channel.fill.store(0);
  return true;
}

namespace {

// The terminal's line that an end's write left open, after the channel's
// second: the character it began completed (a few bytes, still in the
// buffer), and with lineEnd a line end, so that what follows ("^C") stands
// on a line of its own. Within the end's second that is under way.
void CloseCutLineFromSignal(bool lineEnd) {
  int descriptor = channel.signalDescriptor.load(std::memory_order_acquire);
  if (!channel.cut || descriptor < 0) return;
  channel.cut = false;
  FileHandle file{descriptor, false};
  std::size_t at = channel.cutAt;
  std::size_t rest = channel.rules.utf8 ? RestOfCharacter(at, channel.cutEnd) : 0;
  if (rest > 0) {
    std::size_t taken = 0;
    WriteFile(file, channel.buffer + at, rest, &taken);
    at += taken;
  }
  if (!lineEnd || at == 0 || channel.buffer[at - 1] == '\n') return;
  // A CR already out needs only its LF.
  std::string_view ending = channel.buffer[at - 1] == '\r' ? "\n" : "\r\n";
  WriteFile(file, ending.data(), ending.size());
}

}  // namespace

}  // namespace platform
