// Start-up of the platform layer, before anything else runs: the standard
// descriptors, the locale, the command line, the environment block, the
// output channel on the console, the console, and the signals that end the
// program.
#pragma once

namespace platform {

// A standard descriptor (0, 1, 2) found closed opened on /dev/null (the
// channel told when it was the standard output), the locale (LC_CTYPE from
// the environment, loaded when first needed), the command-line words, the environment block with the
// program path, the output channel bound to the console, the console,
// SIGPIPE at its default, SIGXFSZ ignored and Ctrl-Break on SIGINT.
void StartProgram(int argc, char** argv);

}  // namespace platform
