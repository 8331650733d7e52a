// SPDX-License-Identifier: MIT
// The program driver: start-up order, the argument tables and the run
// settings they give, the header, and the program's end; the scan between
// header and end, with the end of the run's lines, is dump/scan.h.
#pragma once

#include <cstddef>

#include "dump/scan.h"

// The main body after the platform's start: the country tables, then the
// help or the dump. Never returns.
[[noreturn]] void RunProgram();

// --- Seams for tests ---------------------------------------------------

// The dump without the command line: a test puts the run settings in place
// of the parsing, opens the input and binds the output channel itself, then
// writes the header and runs the scan (RunScan) as RunProgram does.
void SetRunSettings(const RunSettings& settings);

// The size of the buffer the driver binds the output channel with.
inline constexpr std::size_t kOutputBufferSize = 65536;

// The two header lines: name, version, date and time; the input's full path.
void WriteHeader();
