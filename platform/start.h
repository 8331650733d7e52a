// Start-up of the platform layer, before anything else runs: the standard
// descriptors, the time zone, the locale, the command line, the environment
// block, the output channel on the console, the console, and the signals.
#pragma once

namespace platform {

// A standard descriptor (0, 1, 2) found closed opened on /dev/null (the
// channel told when it was the standard output), the time zone loaded, the
// locale (LC_CTYPE from the environment, loaded when first needed), the
// command-line words, the environment block with the program path, the
// output channel bound to the console, the console, and every signal's
// disposition (platform/signals.h).
void StartProgram(int argc, char** argv);

}  // namespace platform
