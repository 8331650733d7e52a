// The program driver: start-up order, the argument tables and run settings,
// the header, the scan with repeat suppression, and the end of the run.
#pragma once

#include <cstdint>

#include "platform/counted_string.h"
#include "platform/dos_names.h"

struct RunSettings {
  std::int32_t count;  // bytes still to show; the scan takes 15 off a full line
  std::int32_t skip;   // bytes to pass over before the first line
  bool showChars;      // the character-name line under each byte line
  std::int16_t radix;  // 16, 8 or 10
  platform::DosName inputName;   // as the parser left it: upper-cased, with what was typed
  platform::DosName outputName;  // empty: the standard output
};

// The main body after the platform's start: the country tables, then the
// help or the dump. Never returns.
[[noreturn]] void RunProgram();

// --- Seams for tests ---------------------------------------------------

// The dump without the command line: a test fills the run settings in place
// of the parsing, opens the input and binds the output channel itself, then
// writes the header and runs the scan as RunProgram does.
RunSettings& Settings();

// The two header lines: name, version, date and time; the input's full path.
void WriteHeader();

// The skip phase, the line phase and the end of the run, on the input opened
// by OpenInput, with the settings in force.
void RunScan();
