// The program driver: start-up order, the argument tables and run settings,
// the header, the scan with repeat suppression, and the end of the run.
#pragma once

#include <cstdint>

#include "args/arg_entry.h"
#include "platform/counted_string.h"

struct RunSettings {
  std::int32_t count;  // bytes still to show; the scan takes 15 off a full line
  std::int32_t skip;   // bytes to pass over before the first line
  bool showChars;      // the character-name line under each byte line
  std::int16_t radix;  // 16, 8 or 10
  CountedString<255> inputName;   // as the parser left it, upper-cased
  CountedString<255> outputName;  // empty: the standard output
};

// The line being gathered, the last line printed, and where the scan is.
// Positions are 64-bit so that inputs of 2 GiB and more are numbered right.
struct ScanState {
  std::uint8_t currentLine[15];
  std::int16_t lineLength;
  std::uint8_t previousLine[15];
  std::int64_t linePosition;   // 1-based position of currentLine's first byte
  std::int64_t firstPosition;  // skip + 1: the position of the first line
  bool repeatPending;          // a full line was held back and its note is due
};

// The driver's state, lent to the line rendering (and to tests).
RunSettings& Settings();
ScanState& Scan();

// The main body after the platform's start: the country tables, then the
// help or the dump. Never returns.
[[noreturn]] void RunProgram();

// Shows the help when the command line has no words; otherwise parses it,
// fills the run settings, opens the input and re-binds the output channel.
// Ends the program on any error.
void PrepareRun();

// Writes "*** ERROR *** " and the message as one line on the console and
// ends the program with exit status 1.
[[noreturn]] void FatalError(const CountedString<255>& message);

// The two header lines: name, version, date and time; the input's full path.
void WriteHeader();
// Today's date as YYYY-MM-DD and the time as HH:MM on the output channel.
void WriteDate();
void WriteTime();

// The skip phase, the line phase and the end of the run, on the input opened
// by OpenInput, with the settings in force.
void RunScan();
