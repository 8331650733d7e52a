// SPDX-License-Identifier: MIT
// The PC text console: an 80-column screen written through the layer's own
// cursor, and the keyboard.
//
// Text goes to the standard error stream. On a terminal the layer keeps its
// cursor (column, row from 1), wraps at once after column 80, scrolls at the
// bottom, shows every code by the character rules (platform/console/character_rules.h:
// control codes and 127 as their code page 437 glyphs), and emits ANSI
// sequences for clearing, cursor moves and intensity. Only the codes of a
// text that may act (the help file's lines) and the layer's own line ends
// act with 7, 8, 10 and 13. When standard error is not a terminal only the
// text is written (control codes still as glyphs, no sequences, no line ends
// of the layer's own; CR and LF of a text that may act go as they are). No
// raw control byte of the text reaches the terminal.
//
// Keys are read in raw mode from the controlling terminal (standard input
// when there is none, platform/console/keyboard.h); an extended key gives 0 and, on
// the next read, its DOS scan code. Ctrl-C is Ctrl-Break; a keyboard with no
// more input ends the program normally (status 0).
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Opens the console at start-up (StartProgram calls it) and registers its
// part in the program's ends (platform/console/program.h).
void ConsoleStart();
// Resets the attributes (SGR 0) and terminal modes if they were changed.
// Async-signal-safe: called on every way out, signal handlers included.
void ConsoleRestore();

// Text from anywhere but the help file (messages, and the names and values
// they echo): every control code shows as its glyph, 7, 8, 10 and 13
// included, so nothing from outside rings or moves the cursor.
void ConsoleWrite(std::string_view text);
void ConsoleWriteChar(std::uint8_t code);
// One code of a text that may act on the screen (a help file's line): 7
// (bell), 8 (back, not beyond column 1), 10 (down) and 13 (column 1) act.
void ConsoleWriteActingChar(std::uint8_t code);
// Carriage return and line feed: column 1 of the next row.
void ConsoleLineEnd();

void ConsoleClearScreen();
// Positions count from 1; a position off the screen leaves the cursor.
void ConsoleGotoXY(int column, int row);
int ConsoleColumns();  // 80
int ConsoleRows();     // the terminal's, 25 when unknown
// Whether a person is at the console: standard error and the keyboard are
// both terminals. Pages and key waits are for a person only.
bool ConsoleForAPerson();

// Attribute: foreground colour (0..15) on the background the console had.
void ConsoleTextColor(int color);
void ConsoleNormalIntensity();  // clears the intensity bit: 15 becomes 7
void ConsoleHighIntensity();    // sets it: 7 becomes 15

// Waits for one key. A key with a character code gives it (Enter 13, Esc 27);
// an extended key gives 0, then its scan code on the next call.
std::uint8_t ConsoleReadKey();

// --- Seam for tests ---------------------------------------------------

// The console of ConsoleStart on other descriptors: text written to
// outputDescriptor (a terminal or not, as the host says) and keys read from
// keyboardDescriptor (-1: the controlling terminal), with the same restoring
// on every way out. The character set is the LC_CTYPE locale's at the call.
// A test's own screen is installed through platform/console/console_screen.h.
void UseTerminalConsole(int outputDescriptor, int keyboardDescriptor);

}  // namespace platform
