// SPDX-License-Identifier: MIT
// The help file: its name beside the program or in the folder that HELPDIR
// names, loading it whole into the help buffer, and the message when there is
// none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/base/counted_string.h"
#include "platform/base/paths.h"
#include "platform/files/dos_names.h"

// The help buffer: 201 slots of 80 characters. Slot 0 holds the end index as
// decimal digits (lines loaded plus one); slots 1..200 the lines.
inline constexpr int kHelpLines = 200;
inline constexpr int kHelpSlots = kHelpLines + 1;
inline constexpr std::size_t kHelpLineLength = 80;
using HelpLine = CountedString<kHelpLineLength>;

// Runs the whole help: name, existence test, load and page display, or the
// no-help message and the wait for Enter.
void ShowHelp();

// --- Seams for tests ---------------------------------------------------

// The loading on its own, for tests and the fuzz target: reads the file
// named by HelpFileName() into the buffer and writes the end index into slot
// 0; ends the program (status 1) after the overflow line when the file has
// more than 200 lines.
void LoadHelpFile(HelpLine buffer[kHelpSlots]);

// The help file's name, whole: as long as the host takes names
// (platform/base/paths.h); one longer is no help file's.
inline constexpr std::size_t kHelpNameLength = platform::kHostPathCapacity - 1;
struct HelpName {
  char text[kHelpNameLength];
  std::size_t length = 0;
  std::string_view View() const { return {text, length}; }
};

// The help file's name: empty until ShowHelp derives it; a name set
// beforehand is used as it is.
HelpName HelpFileName();
// Sets the name, whole; one longer than kHelpNameLength is no help file's.
void SetHelpFileName(std::string_view name);
