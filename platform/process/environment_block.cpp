// SPDX-License-Identifier: MIT
// The DOS environment block, built once at start from the process
// environment and the path of the running executable, or supplied by a test.
#include "platform/process/environment_block.h"

#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/base/paths.h"
#include "platform/base/system_calls.h"
#include "platform/process/country.h"

namespace platform {
namespace {

// The host sets no limit of its own on the environment, so the block holds
// all of it: its room is taken once, at the size the strings need.
struct EnvironmentData {
  std::uint8_t* bytes;
  std::size_t size;
  std::size_t capacity;
};

// Until the block is built: one empty string, the count and an empty path.
constinit std::uint8_t startBlock[] = {0, 0, 1, 0, 0};
constinit EnvironmentData block = {startBlock, sizeof startBlock, sizeof startBlock};

// Room for needed bytes. A larger block replaces the old one; when the host
// has no memory for it, the start block stays (an empty environment).
bool MakeRoom(std::size_t needed) {
  block.size = 0;
  if (needed <= block.capacity) return true;
  auto* room = static_cast<std::uint8_t*>(std::malloc(needed));
  if (room == nullptr) return false;
  if (block.bytes != startBlock) std::free(block.bytes);
  block.bytes = room;
  block.capacity = needed;
  return true;
}

void Put(std::uint8_t byte) {
  assert(block.size < block.capacity && "the environment block is full");
  block.bytes[block.size++] = byte;
}

// The bytes the strings take: each non-empty string and its zero byte, or
// the one empty string.
std::size_t StringsSize(char** environment) {
  std::size_t size = 0;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::size_t length = std::strlen(*entry);
    if (length != 0) size += length + 1;
  }
  return size == 0 ? 1 : size;
}

// Writes the strings of the environment in their order. An empty string
// cannot stand inside a DOS block (its zero would read as the end mark).
void PutStrings(char** environment) {
  std::size_t start = block.size;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::size_t length = std::strlen(*entry);
    if (length == 0) continue;
    for (std::size_t i = 0; i < length; ++i) Put(static_cast<std::uint8_t>((*entry)[i]));
    Put(0);
  }
  // An empty environment is one empty string.
  if (block.size == start) Put(0);
}

// The running executable as a full DOS path: C:, '\' for '/', a..z
// upper-cased, and a closing "." when the file name has no extension, which
// DOS reads as the same name with an empty one.
void PutProgramPath(const char* host, std::size_t length) {
  if (length == 0) return;
  Put('C');
  Put(':');
  bool nameHasDot = false;
  for (std::size_t i = 0; i < length; ++i) {
    char character = host[i];
    if (character == '/') {
      Put('\\');
      nameHasDot = false;
      continue;
    }
    if (character == '.') nameHasDot = true;
    Put(UpperLetter(static_cast<std::uint8_t>(character)));
  }
  if (!nameHasDot) Put('.');
}

}  // namespace

void BuildEnvironmentBlock(char** environment) {
  char host[kHostPathCapacity];
  ssize_t got = sys::ReadLink("/proc/self/exe", host, sizeof host);
  std::size_t pathLength = got > 0 ? static_cast<std::size_t>(got) : 0;
  // Strings, end mark, count word, "C:", the path, a closing "." and its
  // terminator.
  std::size_t needed = StringsSize(environment) + 1 + 2 + 2 + pathLength + 1 + 1;
  if (!MakeRoom(needed)) {
    environment = nullptr;
    pathLength = 0;
    MakeRoom(sizeof startBlock);
  }
  PutStrings(environment);
  Put(0);  // end mark
  Put(1);  // count word, low byte first
  Put(0);
  PutProgramPath(host, pathLength);
  Put(0);
}

std::span<const std::uint8_t> EnvironmentBlock() { return {block.bytes, block.size}; }

void UseEnvironmentBlock(std::span<const std::uint8_t> bytes) {
  if (!MakeRoom(bytes.size())) return;
  if (!bytes.empty()) std::memcpy(block.bytes, bytes.data(), bytes.size());
  block.size = bytes.size();
}

}  // namespace platform
