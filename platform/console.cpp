// The PC text console on the host: stubs while the backends are written.
#include "platform/console.h"

namespace platform {

void ConsoleStart() {}
void ConsoleRestore() {}
void ConsoleWrite(std::string_view) {}
void ConsoleWriteChar(std::uint8_t) {}
void ConsoleLineEnd() {}
void ConsoleClearScreen() {}
void ConsoleGotoXY(int, int) {}
int ConsoleColumns() { return 80; }
int ConsoleRows() { return 25; }
void ConsoleTextColor(int) {}
void ConsoleNormalIntensity() {}
void ConsoleHighIntensity() {}
std::uint8_t ConsoleReadKey() { return 27; }
void UseMemoryConsole(int, std::string_view) {}
ScreenCell MemoryScreenCell(int, int) { return {32, 7}; }
std::string_view MemoryScreenRow(int) { return {}; }
int MemoryCursorColumn() { return 1; }
int MemoryCursorRow() { return 1; }

}  // namespace platform
