// The output channel: unbuffered on the console, buffered on a file or the
// standard output. The buffer's fill count is kept in an atomic so that the
// SIGINT handler can write out exactly what was committed.
#include "platform/channel.h"

#include <atomic>
#include <cassert>
#include <cstring>

#include "platform/console.h"
#include "platform/program.h"

namespace platform {
namespace {

constexpr std::size_t kStagingSize = 4096;

// Failing call sites, as the run-time error report shows them.
constexpr CodeLocation kFlushSite{0x1C9A, 0x04B6};
constexpr CodeLocation kCloseSite{0x1C9A, 0x0535};

enum class Binding { Console, File };

struct Channel {
  Binding binding = Binding::Console;
  FileHandle file{};
  char* buffer = nullptr;
  std::size_t size = 0;
  // Read by the SIGINT handler: the bytes committed to the buffer, the file's
  // descriptor (-1 on the console), and whether a flush is writing them.
  std::atomic<std::size_t> fill{0};
  std::atomic<int> signalDescriptor{-1};
  std::atomic<bool> flushing{false};
  std::atomic<bool> breakPending{false};
  // Room for ReserveOutput on the console, handed to ConsoleWrite at commit.
  char staging[kStagingSize]{};
};
constinit Channel channel;

// The channel's part in the program's ends.
constexpr OutputEnd kOutputEnd = {
    .close = CloseOutput, .finish = FinishOutput, .flushFromSignal = FlushOutputFromSignal};

static_assert(std::atomic<std::size_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the SIGINT handler reads the channel's counters lock-free");

// Writes what the buffer holds; the buffer is empty afterwards, also on a
// failure (what the host refused is lost, what it took stays written).
DosError WriteBuffer() {
  std::size_t count = channel.fill.load(std::memory_order_relaxed);
  if (count == 0) return kNoError;
  channel.flushing.store(true);
  DosError error = WriteFile(channel.file, channel.buffer, count);
  channel.fill.store(0);
  channel.flushing.store(false);
  if (channel.breakPending.exchange(false)) CtrlBreak();
  return error;
}

void FlushOrReport() {
  DosError error = WriteBuffer();
  if (error != kNoError) RunTimeError(error, kFlushSite);
}

void Release() {
  channel.signalDescriptor.store(-1);
  channel.binding = Binding::Console;
  channel.file = FileHandle{};
  channel.buffer = nullptr;
  channel.size = 0;
  channel.fill.store(0);
}

void BufferText(std::string_view text) {
  while (!text.empty()) {
    std::size_t fill = channel.fill.load(std::memory_order_relaxed);
    if (fill == channel.size) {
      FlushOrReport();
      fill = 0;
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
  if (channel.binding == Binding::File) CloseOutput();
  Release();
}

DosError BindOutputToFile(std::string_view dosName, char* buffer, std::size_t size) {
  assert(buffer != nullptr && size > 0 && "the channel needs a buffer");
  AtProgramEnd(kOutputEnd);
  if (channel.binding == Binding::File) CloseOutput();
  OpenResult created = CreateFile(dosName);
  if (created.error != kNoError) return created.error;
  channel.file = created.file;
  channel.buffer = buffer;
  channel.size = size;
  channel.fill.store(0);
  channel.binding = Binding::File;
  channel.signalDescriptor.store(created.file.descriptor, std::memory_order_release);
  return kNoError;
}

void WriteText(std::string_view text) {
  switch (channel.binding) {
    case Binding::Console:
      ConsoleWrite(text);
      return;
    case Binding::File:
      BufferText(text);
      return;
  }
}

void WriteChar(char character) { WriteText(std::string_view(&character, 1)); }

void WriteLineEnd() {
  switch (channel.binding) {
    case Binding::Console:
      ConsoleLineEnd();
      return;
    case Binding::File:
      BufferText("\r\n");
      return;
  }
}

char* ReserveOutput(std::size_t size) {
  if (channel.binding == Binding::Console) {
    assert(size <= kStagingSize && "reserved more than the console's staging room");
    return channel.staging;
  }
  assert(size <= channel.size && "reserved more than the channel's buffer");
  if (channel.size - channel.fill.load(std::memory_order_relaxed) < size) FlushOrReport();
  return channel.buffer + channel.fill.load(std::memory_order_relaxed);
}

void CommitOutput(std::size_t size) {
  if (channel.binding == Binding::Console) {
    ConsoleWrite(std::string_view(channel.staging, size));
    return;
  }
  channel.fill.store(channel.fill.load(std::memory_order_relaxed) + size, std::memory_order_release);
}

void FlushOutput() {
  if (channel.binding == Binding::File) FlushOrReport();
}

void CloseOutput() {
  DosError error = FinishOutput();
  if (error != kNoError) RunTimeError(error, kCloseSite);
}

DosError FinishOutput() {
  if (channel.binding == Binding::Console) return kNoError;
  DosError error = WriteBuffer();
  FileHandle file = channel.file;
  Release();
  DosError closeError = CloseFile(file);
  return error != kNoError ? error : closeError;
}

bool FlushOutputFromSignal() {
  int descriptor = channel.signalDescriptor.load(std::memory_order_acquire);
  if (descriptor < 0) return true;
  if (channel.flushing.load()) return channel.breakPending.exchange(true);
  WriteFile(FileHandle{descriptor, false}, channel.buffer, channel.fill.load(std::memory_order_acquire));
  channel.fill.store(0);
  return true;
}

}  // namespace platform
