// SPDX-License-Identifier: MIT
// The words of the command line: the program's arguments joined by single
// blanks and split again at codes 0 to 32, as DOS splits its command tail.
// No word is ever empty; there is no quoting and no globbing.
//
// One argument, one name: an argument that holds a code 0 to 32 was quoted
// by its user as one thing. It is split as DOS would split it only when
// every word in it begins with '/' (options only, or nothing but blanks);
// otherwise it is one word, its blanks part of it.
//
// Linux habits, on the arguments as typed: "-" is the standard stream (the
// empty name), also after "--"; the first "--" is dropped, and after it an
// argument beginning with '-' is a name; before it, a longer argument
// beginning with '-' (-C, --length=30) is no name, and the parser refuses
// the command line for it before anything is opened.
//
// Before the join, an argument that names a host file the way a Linux user
// types it (sub/x.bin, /etc/hostname, out/new.txt) is handed on as the DOS
// name of that file: '/' becomes '\' (a leading one too: the root of C:) and
// a '\' inside a host name '?', so the DOS form is as long as the host path.
// Every other argument, options included, stays as typed. Each word knows
// the argument it came from and the host path it was converted from, so the
// name it gives reaches exactly the host's file.
#pragma once

#include <string_view>

namespace platform {

// StartProgram calls it with main's arguments.
void SetCommandLine(int argc, char** argv);
// Seam for tests: the command tail as one text. It has no host arguments.
void UseCommandLine(std::string_view tail);

int CommandWordCount();
// The n-th word, from 1; the empty text for any other n.
std::string_view CommandWord(int n);

// The argument (from 1) that the n-th word came from; 0 for a tail set by a
// test and for any other n.
int CommandWordArgument(int n);
// The host path, as typed, that the n-th word's first characters were
// converted from (as many characters as the path holds); empty when the word
// holds none, and for any other n.
std::string_view CommandWordHostPath(int n);

// Whether the n-th word is the argument "-": the standard input as the
// input, the standard output as the output.
bool CommandWordIsStandardStream(int n);

// The first argument (from 1) before a "--" that begins with '-' and is
// longer than "-"; 0 when there is none.
int CommandRefusedArgument();

// The n-th word as the user typed it: the word with a converted host path
// as typed (the same length, the same layout); the empty text for any
// other n.
std::string_view CommandWordAsTyped(int n);

// The host arguments as typed, before any host path was converted: argv[n]
// for n from 1; the empty text for any other n.
int CommandArgumentCount();
std::string_view CommandArgument(int n);

}  // namespace platform
