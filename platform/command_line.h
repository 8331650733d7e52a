// The words of the command line: the program's arguments joined by single
// blanks and split again at codes 0 to 32, as DOS splits its command tail.
// No word is ever empty; there is no quoting and no globbing.
//
// Before the join, an argument that names a host file the way a Linux user
// types it (sub/x.bin, /etc/hostname, out/new.txt) is handed on as the DOS
// name of that file: '/' becomes '\', a leading '/' becomes "C:\". Every other
// argument, options included, stays as typed. The arguments as the host gave
// them stay at hand too.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// StartProgram calls it with main's arguments.
void SetCommandLine(int argc, char** argv);
// Seam for tests: the command tail as one text. It has no host arguments.
void UseCommandLine(std::string_view tail);

int CommandWordCount();
// The n-th word, from 1; the empty text for any other n.
std::string_view CommandWord(int n);

// The host arguments as typed, before any host path was converted: argv[n]
// for n from 1; the empty text for any other n.
int CommandArgumentCount();
std::string_view CommandArgument(int n);

// The host's own conventions, answered before anything of the program
// starts (so a closed standard output is still closed): a command line of
// exactly one argument "--help" or "--version" writes usage or version to
// standard output, as they are. When it was answered, the exit status comes
// back: 0, or 1 when standard output did not take the text, after the line
// "bytelens: write error on standard output: " and the host's reason on
// standard error. Nothing comes back for any other command line.
std::optional<int> AnswerHostConventions(int argc, char** argv, std::string_view usage,
                                         std::string_view version);

}  // namespace platform
