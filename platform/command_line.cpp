// The command-line words: argv[1..], host paths converted to DOS names,
// joined by single blanks into one tail, then split at codes 0 to 32. The
// arguments as typed, the tail and the word list are taken from the heap
// once, at start-up (or when a test sets a tail), never afterwards.
//
// Host paths. An argument holding a '/' that names a host file the way the
// host spells it is converted, '/' to '\' and a leading '/' to "C:\":
//   (a) the whole argument, when it names an existing non-directory;
//   (b) the part before a later '/' (not the first character), when that part
//       names an existing non-directory: the options glued behind it stay
//       options (sub/x.bin/N:20 gives sub\x.bin/N:20);
//   (c) the whole argument, when the text before its last '/' (not the first
//       character) names an existing directory and the text after it is not
//       empty and holds no ':' (out/new.txt, a file still to be made).
// Anything else stays as typed, so /N:20, /F:HEX/N:30, data.bin/N:20 and
// docs/N:20 keep their meaning. Only stat(2) is asked: nothing is opened, so
// a FIFO or a device is never touched.
#include "platform/command_line.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

struct Word {
  std::size_t start;
  std::size_t length;
};

// A host argument in the typed block, and how many of its leading
// characters are a host path that reaches the words converted (0: none).
struct Argument {
  std::size_t start;
  std::size_t length;
  std::size_t pathLength;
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
};
constinit CommandLine commandLine;

bool IsSeparator(char character) { return static_cast<unsigned char>(character) <= 32; }

void Release() {
  std::free(commandLine.tail);
  std::free(commandLine.words);
  std::free(commandLine.typed);
  std::free(commandLine.arguments);
  commandLine = CommandLine{};
}

// The heap blocks of the command line; nothing can run without its command
// line, so a heap without room ends the program.
void* Take(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();
  return block;
}

char* TakeTail(std::size_t length) {
  commandLine.tail = static_cast<char*>(Take(length + 1));
  commandLine.tailLength = length;
  return commandLine.tail;
}

int CountWords() {
  int count = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < commandLine.tailLength; ++i) {
    bool separator = IsSeparator(commandLine.tail[i]);
    if (!separator && !inWord) ++count;
    inWord = !separator;
  }
  return count;
}

void SplitTail() {
  int count = CountWords();
  if (count == 0) return;
  commandLine.words = static_cast<Word*>(Take(sizeof(Word) * static_cast<std::size_t>(count)));
  std::size_t i = 0;
  while (i < commandLine.tailLength) {
    if (IsSeparator(commandLine.tail[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < commandLine.tailLength && !IsSeparator(commandLine.tail[i])) ++i;
    commandLine.words[commandLine.wordCount++] = Word{start, i - start};
  }
}

enum class HostType { kNone, kDirectory, kOther };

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
  if (result != 0) return HostType::kNone;
  return S_ISDIR(status.st_mode) ? HostType::kDirectory : HostType::kOther;
}

// How many leading characters of the argument are a host path to convert;
// 0 when the argument stays as typed. An argument with a blank or another
// separator in it is split into words anyway, so it names nothing whole and
// is never looked at.
std::size_t HostPathLength(char* argument, std::size_t length) {
  const char* lastSlash = nullptr;
  for (std::size_t i = 0; i < length; ++i) {
    if (IsSeparator(argument[i])) return 0;
    if (argument[i] == '/') lastSlash = argument + i;
  }
  if (lastSlash == nullptr) return 0;
  if (TypeOf(argument, length) == HostType::kOther) return length;  // (a)
  for (std::size_t at = 1; at < length; ++at) {                     // (b)
    if (argument[at] != '/') continue;
    HostType type = TypeOf(argument, at);
    if (type == HostType::kOther) return at;
    // Nothing can lie behind a part that the host does not have.
    if (type == HostType::kNone) break;
  }
  std::size_t last = static_cast<std::size_t>(lastSlash - argument);  // (c)
  bool newName = last > 0 && last + 1 < length &&
                 std::memchr(lastSlash + 1, ':', length - last - 1) == nullptr;
  if (newName && TypeOf(argument, last) == HostType::kDirectory) return length;
  return 0;
}

// The DOS form of a host path: a leading '/' is the root of drive C:.
std::size_t ConvertedLength(const char* argument, std::size_t pathLength) {
  return pathLength > 0 && argument[0] == '/' ? pathLength + 2 : pathLength;
}

std::size_t PutConverted(char* at, const char* argument, std::size_t pathLength) {
  std::size_t length = 0;
  if (argument[0] == '/') {
    at[length++] = 'C';
    at[length++] = ':';
  }
  for (std::size_t i = 0; i < pathLength; ++i) at[length++] = argument[i] == '/' ? '\\' : argument[i];
  return length;
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  Release();
  int count = argc > 1 ? argc - 1 : 0;
  std::size_t typedSize = 0;
  for (int i = 1; i <= count; ++i) typedSize += std::strlen(argv[i]) + 1;
  commandLine.typed = static_cast<char*>(Take(typedSize));
  commandLine.arguments =
      static_cast<Argument*>(Take(sizeof(Argument) * static_cast<std::size_t>(count)));
  std::size_t at = 0;
  for (int i = 1; i <= count; ++i) {
    std::size_t length = std::strlen(argv[i]);
    std::memcpy(commandLine.typed + at, argv[i], length + 1);
    commandLine.arguments[commandLine.argumentCount++] = Argument{at, length, 0};
    at += length + 1;
  }

  // Each host path is looked up once: the tail's length needs it, then the tail.
  std::size_t tailLength = 0;
  for (int i = 0; i < count; ++i) {
    Argument& argument = commandLine.arguments[i];
    char* text = commandLine.typed + argument.start;
    argument.pathLength = HostPathLength(text, argument.length);
    tailLength += argument.length - argument.pathLength +
                  ConvertedLength(text, argument.pathLength) + (i > 0 ? 1 : 0);
  }
  char* tail = TakeTail(tailLength);
  at = 0;
  for (int i = 0; i < count; ++i) {
    const Argument& argument = commandLine.arguments[i];
    const char* text = commandLine.typed + argument.start;
    if (i > 0) tail[at++] = ' ';
    if (argument.pathLength > 0) at += PutConverted(tail + at, text, argument.pathLength);
    std::memcpy(tail + at, text + argument.pathLength, argument.length - argument.pathLength);
    at += argument.length - argument.pathLength;
  }
  SplitTail();
}

void UseCommandLine(std::string_view tail) {
  Release();
  char* copy = TakeTail(tail.size());
  if (!tail.empty()) std::memcpy(copy, tail.data(), tail.size());
  SplitTail();
}

int CommandWordCount() { return commandLine.wordCount; }

std::string_view CommandWord(int n) {
  if (n < 1 || n > commandLine.wordCount) return {};
  const Word& word = commandLine.words[n - 1];
  return {commandLine.tail + word.start, word.length};
}

int CommandArgumentCount() { return commandLine.argumentCount; }

std::string_view CommandArgument(int n) {
  if (n < 1 || n > commandLine.argumentCount) return {};
  const Argument& argument = commandLine.arguments[n - 1];
  return {commandLine.typed + argument.start, argument.length};
}

std::optional<int> AnswerHostConventions(int argc, char** argv, std::string_view usage,
                                         std::string_view version) {
  if (argc != 2) return std::nullopt;
  std::string_view only = argv[1];
  std::string_view answer;
  if (only == "--help") answer = usage;
  if (only == "--version") answer = version;
  if (answer.empty()) return std::nullopt;
  // Nothing is bound yet: the text goes straight to the host's standard
  // output. A refused write (a full disk, a closed descriptor) is told as
  // the usual tools tell it; the host error is 0 when the host took nothing
  // without saying why.
  WriteResult written = WriteFile(FileHandle{1, true}, answer.data(), answer.size());
  if (written.error == kNoError) return 0;
  const char* reason = written.hostError != 0 ? std::strerror(written.hostError) : "wrote fewer bytes than asked";
  constexpr std::string_view kWriteError = "bytelens: write error on standard output: ";
  FileHandle standardError{2, true};
  WriteFile(standardError, kWriteError.data(), kWriteError.size());
  WriteFile(standardError, reason, std::strlen(reason));
  WriteFile(standardError, "\n", 1);
  return 1;
}

}  // namespace platform
