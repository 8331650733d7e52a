// SPDX-License-Identifier: MIT
// Start-up of the platform layer, before anything else runs: the standard
// descriptors, the time zone, the locale, the command line, the environment
// block, the output channel on the console, the console, and the signals.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

// A standard descriptor (0, 1, 2) found closed opened on /dev/null (the
// channel told when it was the standard output), the time zone loaded, the
// locale (LC_CTYPE from the environment, loaded when first needed), the
// command-line words, the environment block with the program path, the
// output channel bound to the console, the console, and every signal's
// disposition (platform/process/signals.h).
void StartProgram(int argc, char** argv);

// The host's own conventions, answered before anything of the program
// starts (so a closed standard output is still closed): the first argument
// "--help" or "--version" that stands before any "--" writes usage or
// version to standard output, as they are. When it was answered, the exit status comes
// back: 0, or 1 when standard output did not take the text, after the line
// "bytelens: write error on standard output: " and the host's reason on
// standard error. Nothing comes back for any other command line.
std::optional<int> AnswerHostConventions(int argc, char** argv, std::string_view usage,
                                         std::string_view version);

}  // namespace platform
