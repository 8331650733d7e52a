// SPDX-License-Identifier: MIT
// Environment and file queries. The environment block is read in place on
// every call: its strings, each ended by a zero byte, an end mark (zero), a
// 16-bit count that is not examined, and the program path.
#include "nls/environment.h"

#include <cerrno>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "nls/case_tables.h"
#include "platform/console/program.h"
#include "platform/files/files.h"
#include "platform/process/environment_block.h"

namespace {

constexpr std::int16_t kMostStrings = 32767;
constexpr platform::CodeLocation kOpenSite = {0x0F4E, 0x0021};

// A byte of the block; past its end every byte reads as zero, so each walk
// ends even on a block that lacks its terminators.
std::uint8_t ByteAt(std::span<const std::uint8_t> block, std::size_t offset) {
  return offset < block.size() ? block[offset] : 0;
}

// The offset just behind the terminator of the string at offset.
std::size_t PastString(std::span<const std::uint8_t> block, std::size_t offset) {
  while (ByteAt(block, offset) != 0) ++offset;
  return offset + 1;
}

// The first string is always counted, even when it is empty; a zero byte
// where a string would start is the end mark.
std::int16_t CountStrings(std::span<const std::uint8_t> block, std::size_t& endMark) {
  std::size_t offset = 0;
  std::int16_t count = 0;
  for (;;) {
    offset = PastString(block, offset);
    if (count < kMostStrings) ++count;
    if (ByteAt(block, offset) == 0) break;
  }
  endMark = offset;
  return count;
}

// The whole string from offset up to its zero byte, as the block holds it
// (which lives for the run).
std::string_view WholeStringAt(std::span<const std::uint8_t> block, std::size_t offset) {
  std::size_t end = offset;
  while (ByteAt(block, end) != 0) ++end;
  if (offset >= block.size()) return {};
  return {reinterpret_cast<const char*>(block.data()) + offset, end - offset};
}

// The same string's first 255 characters.
CountedString<255> StringAt(std::span<const std::uint8_t> block, std::size_t offset) {
  return CountedString<255>(WholeStringAt(block, offset));
}

// Whether the string at offset begins with prefix: the prefix's 255
// characters at most lie within the string's first 255, so the string is
// compared where it lies; its terminator matches nothing.
bool BeginsWith(std::span<const std::uint8_t> block, std::size_t offset, std::string_view prefix) {
  for (char wanted : prefix) {
    std::uint8_t byte = ByteAt(block, offset++);
    if (byte == 0 || byte != static_cast<std::uint8_t>(wanted)) return false;
  }
  return true;
}

// The offset of the first string that begins with prefix, in one walk of
// the strings that the 16-bit count takes in (EnvCount stops at 32,767);
// std::string_view::npos when none does.
std::size_t FirstStringBeginningWith(std::span<const std::uint8_t> block, std::string_view prefix) {
  std::size_t offset = 0;
  for (std::int16_t passed = 1;; ++passed) {
    if (BeginsWith(block, offset, prefix)) return offset;
    offset = PastString(block, offset);
    if (passed == kMostStrings || ByteAt(block, offset) == 0) return std::string_view::npos;
  }
}

// The first string that begins with the upper-cased name, whole; empty
// when none does. Only the name is upper-cased: the strings are compared as
// the block holds them, in one walk.
std::string_view EntryBeginningWith(const CountedString<255>& name) {
  CountedString<255> wanted = UpperString(name);
  std::span<const std::uint8_t> block = platform::EnvironmentBlock();
  std::size_t offset = FirstStringBeginningWith(block, wanted.View());
  if (offset == std::string_view::npos) return {};
  return WholeStringAt(block, offset);
}

}  // namespace

std::int16_t EnvCount() {
  std::size_t endMark = 0;
  return CountStrings(platform::EnvironmentBlock(), endMark);
}

CountedString<255> EnvString(std::int16_t n) {
  if (n <= 0 || EnvCount() < n) return {};
  std::span<const std::uint8_t> block = platform::EnvironmentBlock();
  std::size_t offset = 0;
  for (std::int16_t passed = 1; passed < n; ++passed) offset = PastString(block, offset);
  return StringAt(block, offset);
}

std::string_view WholeProgramPath() {
  std::span<const std::uint8_t> block = platform::EnvironmentBlock();
  std::size_t endMark = 0;
  CountStrings(block, endMark);
  return WholeStringAt(block, endMark + 1 + 2);  // past the end mark and the count
}

CountedString<255> ProgramPath() { return CountedString<255>(WholeProgramPath()); }

std::string_view WholeEnvValue(const CountedString<255>& name) {
  std::string_view entry = EntryBeginningWith(name);
  std::size_t equals = entry.find('=');
  return equals == std::string_view::npos ? entry : entry.substr(equals + 1);
}

CountedString<255> GetEnvValue(const CountedString<255>& name) {
  // The '=' is looked for in the string's first 255 characters only.
  CountedString<255> entry(EntryBeginningWith(name));
  int equals = entry.Find('=');
  if (equals == 0) return entry;
  entry.Delete(1, equals);
  return entry;
}

FileExistence CheckFileExists(const platform::DosName& name) {
  FileExistence result;
  // The empty name is the standard input, which is never opened.
  if (name.text.Empty()) {
    result.exists = true;
    return result;
  }
  // Opened as the input's open would, but a FIFO is only looked at: an open
  // could take its writer's bytes or wait for one.
  platform::ProbeResult probe = platform::ProbeExistingFile(name, platform::FileOpenMode());
  if (probe.fatalError != platform::kNoError)
    platform::RunTimeError(kOpenSite, {platform::FailedStep::Open, probe.fatalError,
                                       platform::NameAsTyped(name), probe.hostError, probe.rule});
  result.exists = probe.openable;
  // Refused by a DOS rule alone (a FIFO without a write bit): the host
  // would say it so.
  if (!probe.openable) result.whyNot = probe.hostError != 0 ? probe.hostError : EACCES;
  result.kept = std::move(probe.kept);
  return result;
}

// No open follows to take a file the test opened: it is closed here.
bool FileExists(const platform::DosName& name) { return CheckFileExists(name).exists; }

bool FileExists(const CountedString<255>& name) { return FileExists(platform::DosName(name.View())); }
