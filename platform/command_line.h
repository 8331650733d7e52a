// The words of the command line: the program's arguments joined by single
// blanks and split again at codes 0 to 32, as DOS splits its command tail.
// No word is ever empty; there is no quoting and no globbing.
#pragma once

#include <string_view>

namespace platform {

// StartProgram calls it with main's arguments.
void SetCommandLine(int argc, char** argv);
// Seam for tests: the command tail as one text.
void UseCommandLine(std::string_view tail);

int CommandWordCount();
// The n-th word, from 1; the empty text for any other n.
std::string_view CommandWord(int n);

}  // namespace platform
