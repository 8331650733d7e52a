// SPDX-License-Identifier: MIT
// What the fuzz targets share.
//
// RunOnProgramThread runs a piece of the program on a thread of its own, so
// that the program's end (EndProgram, RunTimeError, CtrlBreak) ends that
// thread and not the fuzzer: the exit hook of platform/console/program.h takes the
// status and calls pthread_exit. A fork per input would be far slower, and
// the fuzzer's own exit handler would take exit() for a finding. The code
// that runs holds only trivially destructible locals (counted strings,
// views, numbers), so nothing is left to clean up when its thread ends in
// the middle of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

struct ProgramRun {
  bool ended;  // the program ended (the hook ran); false: the piece returned
  int status;  // the exit status when it ended
};

// Runs body(context) on the program's thread and waits for it.
ProgramRun RunOnProgramThread(void (*body)(void*), void* context);

// The console on a pipe, as when standard error is not a terminal: the text
// alone, control codes as glyphs, CR and LF as they are. ConsoleText gives
// what was written since the last call.
void UseConsolePipe();
std::string ConsoleText();

// A fresh folder under the temporary folder ($TMPDIR, else /tmp), removed
// with its contents when the fuzzer exits; its host path.
std::string MakeFolder(const char* prefix);

// The fuzzer's bytes, one at a time; 0 once they are used up.
struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  bool Done() const { return at >= size; }
  int Next() { return at < size ? data[at++] : 0; }
};

// Fails the run: prints the message and aborts, so libFuzzer keeps the input.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz
