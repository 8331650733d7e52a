// The command-line words: argv[1..] joined by single blanks into one tail,
// then split at codes 0 to 32. Both the tail and the word list are taken from
// the heap once, at start-up (or when a test sets a tail), never afterwards.
#include "platform/command_line.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

struct Word {
  std::size_t start;
  std::size_t length;
};

struct CommandLine {
  char* tail = nullptr;
  std::size_t tailLength = 0;
  Word* words = nullptr;
  int wordCount = 0;
};
constinit CommandLine commandLine;

bool IsSeparator(char character) { return static_cast<unsigned char>(character) <= 32; }

void Release() {
  std::free(commandLine.tail);
  std::free(commandLine.words);
  commandLine = CommandLine{};
}

// Allocates room for a tail of the given length; aborts when the heap has
// none, since nothing can run without its command line.
char* TakeTail(std::size_t length) {
  Release();
  commandLine.tail = static_cast<char*>(std::malloc(length + 1));
  if (commandLine.tail == nullptr) std::abort();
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
  commandLine.words = static_cast<Word*>(std::malloc(sizeof(Word) * static_cast<std::size_t>(count)));
  if (commandLine.words == nullptr) std::abort();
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

}  // namespace

void SetCommandLine(int argc, char** argv) {
  std::size_t length = 0;
  for (int i = 1; i < argc; ++i) length += std::strlen(argv[i]) + (i > 1 ? 1 : 0);
  char* tail = TakeTail(length);
  std::size_t at = 0;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail[at++] = ' ';
    std::size_t wordLength = std::strlen(argv[i]);
    std::memcpy(tail + at, argv[i], wordLength);
    at += wordLength;
  }
  SplitTail();
}

void UseCommandLine(std::string_view tail) {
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

}  // namespace platform
