// SPDX-License-Identifier: MIT
// The command-line words: argv[1..] (the first "--" left out), host paths
// converted to DOS names, joined by single blanks into one tail, then split
// at codes 0 to 32 argument by argument; an argument that holds such a code
// but not options only is one word whole. The arguments as typed, the tail
// and the word list are taken from the heap once, at start-up (or when a
// test sets a tail), never afterwards. Each word knows the argument it came
// from and, when that argument was converted, the host path it was
// converted from.
//
// Host paths. An argument holding a '/' that names a host file the way the
// host spells it is converted, '/' to '\' (a leading one too) and a '\'
// inside a host name to '?', so the DOS form is as long as the host path:
//   (a) the whole argument, when it names an existing non-directory;
//   (b) the part before a later '/' (not the first character), when that part
//       names an existing non-directory: the options glued behind it stay
//       options (sub/x.bin/N:20 gives sub\x.bin/N:20);
//   (c) the whole argument, when the text before its last '/' (not the first
//       character) names an existing directory and the text after it is not
//       empty and holds no ':' (out/new.txt, a file still to be made).
// Anything else stays as typed, so /N:20, /F:HEX/N:30, data.bin/N:20 and
// docs/N:20 keep their meaning; an argument of options only is never
// looked at. Only stat(2) is asked: nothing is opened, so a FIFO or a
// device is never touched.
#include "platform/process/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/system_calls.h"

namespace platform {
namespace {

// A word in the tail, and the argument it came from (from 1; 0 for a tail
// set by a test).
struct Word {
  std::size_t start;
  std::size_t length;
  int argument;
};

// A host argument in the typed block, how many of its leading characters
// are a host path that reaches the words converted (0: none), where it
// stands in the tail, and how its words are made: dropped (the first "--"),
// one name whole though it holds codes 0 to 32, or split at them.
struct Argument {
  std::size_t start;
  std::size_t length;
  std::size_t pathLength;
  std::size_t tailStart;
  bool dropped = false;
  bool oneName = false;
  bool standardStream = false;
};

struct CommandLine {
  char* tail = nullptr;
  std::size_t tailLength = 0;
  Word* words = nullptr;
  int wordCount = 0;
  // The host arguments as typed, each ended by '\0' for the host's calls.
  char* typed = nullptr;
  Argument* arguments = nullptr;
  int argumentCount = 0;
  // The first argument before a "--" that begins with '-' and is longer
  // than "-" (from 1; 0: none).
  int refusedArgument = 0;
};
constinit CommandLine commandLine;

bool IsWordBreak(char character) { return static_cast<unsigned char>(character) <= 32; }

void FreeCommandLine() {
  std::free(commandLine.tail);
  std::free(commandLine.words);
  std::free(commandLine.typed);
  std::free(commandLine.arguments);
  commandLine = CommandLine{};
}

// The heap blocks of the command line; nothing can run without its command
// line, so a heap without room ends the program.
void* AllocateOrAbort(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();
  return block;
}

char* AllocateTail(std::size_t length) {
  commandLine.tail = static_cast<char*>(AllocateOrAbort(length + 1));
  commandLine.tailLength = length;
  return commandLine.tail;
}

// The words of the tail's characters from start to end: split at codes 0
// to 32, or, for one name, the whole span as one word. Each is stored when
// there is room for it; the count comes back.
int SplitSpan(std::size_t start, std::size_t end, int argument, bool whole, Word* words) {
  if (whole) {
    if (words != nullptr) words[0] = Word{start, end - start, argument};
    return start < end ? 1 : 0;
  }
  int count = 0;
  std::size_t i = start;
  while (i < end) {
    if (IsWordBreak(commandLine.tail[i])) {
      ++i;
      continue;
    }
    std::size_t wordStart = i;
    while (i < end && !IsWordBreak(commandLine.tail[i])) ++i;
    if (words != nullptr) words[count] = Word{wordStart, i - wordStart, argument};
    ++count;
  }
  return count;
}

// The words of the whole tail: argument by argument for the host's
// arguments (the argument a word came from is known), else the tail split.
int SplitWords(Word* words) {
  if (commandLine.argumentCount == 0) return SplitSpan(0, commandLine.tailLength, 0, false, words);
  int count = 0;
  for (int i = 0; i < commandLine.argumentCount; ++i) {
    const Argument& argument = commandLine.arguments[i];
    if (argument.dropped) continue;
    count += SplitSpan(argument.tailStart, argument.tailStart + argument.length, i + 1, argument.oneName,
                       words == nullptr ? nullptr : words + count);
  }
  return count;
}

void SplitTail() {
  int count = SplitWords(nullptr);
  if (count == 0) return;
  commandLine.words = static_cast<Word*>(AllocateOrAbort(sizeof(Word) * static_cast<std::size_t>(count)));
  commandLine.wordCount = SplitWords(commandLine.words);
}

bool HoldsWordBreak(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (IsWordBreak(text[i])) return true;
  return false;
}

// Whether every word of an argument begins with '/' (options only, or no
// word at all): only such an argument is split as DOS splits it.
bool OptionsOnly(const char* text, std::size_t length) {
  bool wordStart = true;
  for (std::size_t i = 0; i < length; ++i) {
    if (IsWordBreak(text[i])) {
      wordStart = true;
      continue;
    }
    if (wordStart && text[i] != '/') return false;
    wordStart = false;
  }
  return true;
}

enum class HostType { None, Directory, Other };

// The host's file type of the first length characters of a '\0'-ended
// argument, which is ended there for the call and then given back its
// character. A name the host cannot reach (missing, no search permission,
// too long) is none.
HostType TypeOf(char* argument, std::size_t length) {
  char kept = argument[length];
  argument[length] = '\0';
  struct stat status {};
  int result = sys::PathStatus(argument, &status);
  argument[length] = kept;
  if (result != 0) return HostType::None;
  return S_ISDIR(status.st_mode) ? HostType::Directory : HostType::Other;
}

// How many leading characters of the argument are a host path to convert;
// 0 when the argument stays as typed. An argument that is split into words
// names nothing whole and is never looked at; one name with blanks in it is
// looked at like any other.
std::size_t HostPathLength(char* argument, std::size_t length, bool split) {
  if (split) return 0;
  const char* lastSlash = nullptr;
  for (std::size_t i = 0; i < length; ++i)
    if (argument[i] == '/') lastSlash = argument + i;
  if (lastSlash == nullptr) return 0;
  if (TypeOf(argument, length) == HostType::Other) return length;  // (a)
  for (std::size_t at = 1; at < length; ++at) {                    // (b)
    if (argument[at] != '/') continue;
    HostType type = TypeOf(argument, at);
    if (type == HostType::Other) return at;
    // Nothing can lie behind a part that the host does not have.
    if (type == HostType::None) break;
  }
  std::size_t last = static_cast<std::size_t>(lastSlash - argument);  // (c)
  bool newName =
      last > 0 && last + 1 < length && std::memchr(lastSlash + 1, ':', length - last - 1) == nullptr;
  if (newName && TypeOf(argument, last) == HostType::Directory) return length;
  return 0;
}

// The DOS form of a host path, character for character: '/' is '\\' (a
// leading one is the root of the current drive, C:), and a '\\' that a host
// name holds, which no DOS name can, is '?'. The file services reach the
// host path itself; this form is what messages show.
void PutConverted(char* at, const char* argument, std::size_t pathLength) {
  for (std::size_t i = 0; i < pathLength; ++i)
    at[i] = argument[i] == '/' ? '\\' : argument[i] == '\\' ? '?' : argument[i];
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  FreeCommandLine();
  int count = argc > 1 ? argc - 1 : 0;
  std::size_t typedSize = 0;
  for (int i = 1; i <= count; ++i) typedSize += std::strlen(argv[i]) + 1;
  commandLine.typed = static_cast<char*>(AllocateOrAbort(typedSize));
  commandLine.arguments =
      static_cast<Argument*>(AllocateOrAbort(sizeof(Argument) * static_cast<std::size_t>(count)));
  std::size_t at = 0;
  for (int i = 1; i <= count; ++i) {
    std::size_t length = std::strlen(argv[i]);
    std::memcpy(commandLine.typed + at, argv[i], length + 1);
    commandLine.arguments[commandLine.argumentCount++] = Argument{at, length, 0, 0};
    at += length + 1;
  }

  // The Linux habits, on the arguments as typed: the first "--" is
  // dropped and makes later arguments beginning with '-' names; "-" is a
  // standard stream; a longer argument beginning with '-' before it is
  // refused. Each host path is looked up once: the tail's length needs it,
  // then the tail.
  std::size_t tailLength = 0;
  bool afterDashes = false;
  bool first = true;
  for (int i = 0; i < count; ++i) {
    Argument& argument = commandLine.arguments[i];
    char* text = commandLine.typed + argument.start;
    std::string_view typed(text, argument.length);
    if (!afterDashes && typed == "--") {
      argument.dropped = true;
      afterDashes = true;
      continue;
    }
    argument.standardStream = typed == "-";
    if (!afterDashes && typed.size() > 1 && typed[0] == '-' && commandLine.refusedArgument == 0)
      commandLine.refusedArgument = i + 1;
    bool breaks = HoldsWordBreak(text, argument.length);
    bool split = breaks && OptionsOnly(text, argument.length);
    argument.oneName = breaks && !split;
    argument.pathLength = HostPathLength(text, argument.length, split);
    tailLength += argument.length + (first ? 0 : 1);
    first = false;
  }
  char* tail = AllocateTail(tailLength);
  at = 0;
  first = true;
  for (int i = 0; i < count; ++i) {
    Argument& argument = commandLine.arguments[i];
    if (argument.dropped) continue;
    const char* text = commandLine.typed + argument.start;
    if (!first) tail[at++] = ' ';
    first = false;
    argument.tailStart = at;
    PutConverted(tail + at, text, argument.pathLength);
    std::memcpy(tail + at + argument.pathLength, text + argument.pathLength,
                argument.length - argument.pathLength);
    at += argument.length;
  }
  SplitTail();
}

void UseCommandLine(std::string_view tail) {
  FreeCommandLine();
  char* copy = AllocateTail(tail.size());
  if (!tail.empty()) std::memcpy(copy, tail.data(), tail.size());
  SplitTail();
}

int CommandWordCount() { return commandLine.wordCount; }

std::string_view CommandWord(int n) {
  if (n < 1 || n > commandLine.wordCount) return {};
  const Word& word = commandLine.words[n - 1];
  return {commandLine.tail + word.start, word.length};
}

int CommandWordArgument(int n) {
  if (n < 1 || n > commandLine.wordCount) return 0;
  return commandLine.words[n - 1].argument;
}

std::string_view CommandWordHostPath(int n) {
  int argumentNumber = CommandWordArgument(n);
  if (argumentNumber == 0) return {};
  const Argument& argument = commandLine.arguments[argumentNumber - 1];
  // A converted argument is one word, from its start.
  if (argument.pathLength == 0 || commandLine.words[n - 1].start != argument.tailStart) return {};
  return {commandLine.typed + argument.start, argument.pathLength};
}

bool CommandWordIsStandardStream(int n) {
  int argumentNumber = CommandWordArgument(n);
  return argumentNumber != 0 && commandLine.arguments[argumentNumber - 1].standardStream;
}

int CommandRefusedArgument() { return commandLine.refusedArgument; }

std::string_view CommandWordAsTyped(int n) {
  int argumentNumber = CommandWordArgument(n);
  if (argumentNumber == 0) return CommandWord(n);
  const Argument& argument = commandLine.arguments[argumentNumber - 1];
  const Word& word = commandLine.words[n - 1];
  return {commandLine.typed + argument.start + (word.start - argument.tailStart), word.length};
}

int CommandArgumentCount() { return commandLine.argumentCount; }

std::string_view CommandArgument(int n) {
  if (n < 1 || n > commandLine.argumentCount) return {};
  const Argument& argument = commandLine.arguments[n - 1];
  return {commandLine.typed + argument.start, argument.length};
}

}  // namespace platform
