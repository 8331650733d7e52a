// SPDX-License-Identifier: MIT
// BYTELENS: prints a dump of a file's bytes, or pages its help file; answers
// the host's --help and --version.
#include <optional>

#include "dump/driver.h"
#include "dump/version.h"
#include "platform/base/counted_string.h"
#include "platform/start.h"

namespace {

// Host texts, so their lines end in LF alone.
constexpr char kUsage[] =
    "Usage: bytelens [input [output]] [/option:value ...]\n"
    "       bytelens                  page the help file (at a terminal; else\n"
    "                                 write it whole)\n"
    "       bytelens --help | --version\n"
    "\n"
    "Dumps the bytes of input, or of standard input when none is named, in\n"
    "lines of 15 with the position of the first byte and the name of each\n"
    "byte's character.\n"
    "\n"
    "Options (any case, any unique prefix, also glued to a name: x.bin/N:30):\n"
    "  /NUMBER:n            bytes to show, in whole lines of 15\n"
    "                       (default 150; 300 with /CHARS:OFF)\n"
    "  /SKIP:n              bytes to pass over first (default 0)\n"
    "  /CHARS:ON|OFF        the character-name line (default ON; /CHARS is ON)\n"
    "  /FORMAT:HEX|OCT|DEC  radix of the byte values, any prefix (default HEX)\n"
    "  /TEST:ON|OFF         accepted, no effect (default OFF)\n"
    "Numbers are decimal, or hexadecimal behind $ ('/S:$400').\n"
    "\n"
    "Names: host paths spelled as the host does (sub/x.bin, /etc/hostname), or\n"
    "DOS names, looked up case-blind and quoted for the shell ('..\\x.bin',\n"
    "'C:\\etc\\hostname').\n"
    "The dump goes to output (created or emptied) or else to standard output,\n"
    "its lines ended by CR LF. A refused command line and the help are shown\n"
    "on standard error; a run-time error report on standard output, and on\n"
    "standard error too when standard output is no terminal, followed there by\n"
    "a line in words of what failed and why. Names in messages show control\n"
    "codes as glyphs.\n"
    "\n"
    "More: man bytelens\n";

// The name and the build's version.
constexpr CountedString<32> VersionText() {
  // The blank that ends the name keeps it apart from the version appended next.
  CountedString<32> text = "BYTELENS ";
  text.Append(kProgramVersion);
  text.Append('\n');
  return text;
}
// Being constexpr, the text is put together during the build: kProgramVersion and both Append
// calls must stay usable in a constant expression, or this line no longer compiles. It lasts for
// the whole run, so the view main takes of it stays valid.
constexpr CountedString<32> kVersion = VersionText();

}  // namespace

// The host's conventions come first, and the program proper is started and run only when they
// leave the command line unanswered.
int main(int argc, char** argv) {
  // The test asks whether there is a status, not whether it is nonzero: an answer holding 0 still
  // ends the program here, with exit status 0, and only an empty optional goes on.
  if (std::optional<int> answered = platform::AnswerHostConventions(argc, argv, kUsage, kVersion.View()))
    return *answered;
  platform::StartProgram(argc, argv);
  // Should RunProgram return, main runs off its end, which in C++ means exit status 0.
  RunProgram();
}
