// The DOS environment block, built once at start from the process
// environment and the path of the running executable, or supplied by a test.
#include "platform/environment_block.h"

#include <unistd.h>

#include <cassert>
#include <cstddef>
#include <cstring>

namespace platform {
namespace {

// DOS keeps the environment's strings within 32 KiB; the program path
// follows them. Strings that do not fit are left out, whole.
constexpr std::size_t kStringsRoom = 32768;
constexpr std::size_t kPathRoom = 4096;
// Strings, end mark, count word, path and its terminator.
constexpr std::size_t kBlockRoom = kStringsRoom + 1 + 2 + kPathRoom + 1;

struct EnvironmentData {
  std::uint8_t bytes[kBlockRoom];
  std::size_t size;
};

// Until the block is built: one empty string, the count and an empty path.
constinit EnvironmentData block = {{0, 0, 1, 0, 0}, 5};

void Put(std::uint8_t byte) {
  assert(block.size < kBlockRoom && "the environment block is full");
  block.bytes[block.size++] = byte;
}

// Writes the strings of the environment in their order. An empty string
// cannot stand inside a DOS block (its zero would read as the end mark).
void PutStrings(char** environment) {
  std::size_t start = block.size;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::size_t length = std::strlen(*entry);
    if (length == 0) continue;
    if (block.size - start + length + 1 > kStringsRoom) break;
    for (std::size_t i = 0; i < length; ++i) Put(static_cast<std::uint8_t>((*entry)[i]));
    Put(0);
  }
  // An empty environment is one empty string.
  if (block.size == start) Put(0);
}

// The running executable as a full DOS path: C:, '\' for '/', a..z
// upper-cased, and a closing "." when the file name has no extension, which
// DOS reads as the same name with an empty one.
void PutProgramPath() {
  char host[kPathRoom];
  ssize_t got = readlink("/proc/self/exe", host, sizeof host - 3);
  if (got <= 0) return;
  Put('C');
  Put(':');
  bool nameHasDot = false;
  for (ssize_t i = 0; i < got; ++i) {
    char character = host[i];
    if (character == '/') {
      Put('\\');
      nameHasDot = false;
      continue;
    }
    if (character == '.') nameHasDot = true;
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 32);
    Put(static_cast<std::uint8_t>(character));
  }
  if (!nameHasDot) Put('.');
}

}  // namespace

void BuildEnvironmentBlock(char** environment) {
  block.size = 0;
  PutStrings(environment);
  Put(0);  // end mark
  Put(1);  // count word, low byte first
  Put(0);
  PutProgramPath();
  Put(0);
}

std::span<const std::uint8_t> EnvironmentBlock() { return {block.bytes, block.size}; }

void UseEnvironmentBlock(std::span<const std::uint8_t> bytes) {
  assert(bytes.size() <= kBlockRoom && "a test's environment block is too large");
  std::size_t size = bytes.size() < kBlockRoom ? bytes.size() : kBlockRoom;
  if (size > 0) std::memcpy(block.bytes, bytes.data(), size);
  block.size = size;
}

}  // namespace platform
