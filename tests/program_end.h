// SPDX-License-Identifier: MIT
// The program's end inside the test programs. A test whose code ends the
// program (EndProgram, RunTimeError, CtrlBreak) unasked fails: without this
// guard the end would look like a clean exit of the test program and pass.
// A test that expects the end says so with ExpectProgramEnd. Every test
// program links the guard in; it needs no call.
#pragma once

#include <functional>
#include <source_location>

namespace test_support {

// How a piece of the program ran: ended is true when it ended the program,
// with the status; false when it returned.
struct ProgramRun {
  bool ended;
  int status;
};

// Runs piece on a thread of its own, which the program's end ends (see
// ExpectProgramEnd for what that leaves behind), and waits for it.
ProgramRun RunProgramPiece(const std::function<void()>& piece);

// Runs piece on a thread of its own and expects it to end the program with
// the status: the end takes only that thread, and the test goes on. A piece
// that returns, or ends with another status, fails the test at the caller's
// line. Gives whether the piece ended with the status. As at every end, the
// output channel was closed and the console restored before the thread ends.
//
// The end leaves the piece's own frames without their destructors: what
// they hold on the heap would be lost, so such objects (strings, vectors)
// belong outside the piece, captured by reference.
bool ExpectProgramEnd(int status, const std::function<void()>& piece,
                      std::source_location where = std::source_location::current());

}  // namespace test_support
