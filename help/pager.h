// SPDX-License-Identifier: MIT
// The help page display: pages of the loaded help text on the console, with
// margin and highlighting, the key prompt on row 25, and the page keys.
#pragma once

#include <cstdint>

#include "help/help_file.h"

// Shows lines 1 up to endIndex - 1 of the buffer from the current line index
// 1 until the user leaves.
void ShowHelpPages(const HelpLine buffer[kHelpSlots], std::int16_t endIndex);

// The same lines for no one at a terminal (a pipe, a file, no keyboard):
// each line as a page draws it (margin, character 2 left out), ".PA" lines
// left out, with no clearing, colours, prompt or key.
void WriteHelpText(const HelpLine buffer[kHelpSlots], std::int16_t endIndex);

// --- Seams for tests ---------------------------------------------------

// The key prompt on row 25, as every page ends with it, on its own: its
// pieces and intensities checked without a page around it.
void ShowHelpPrompt();
