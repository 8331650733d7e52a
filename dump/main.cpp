// BYTELENS: prints a dump of a file's bytes, or pages its help file.
#include "dump/driver.h"
#include "platform/start.h"

int main(int argc, char** argv) {
  platform::StartProgram(argc, argv);
  RunProgram();
}
