// SPDX-License-Identifier: MIT
// The dump's lines as the rules lay them out, written independently of the
// program: a byte's column in each radix, its name, the byte line, the name
// line and the note. The tests and the dump engine's fuzz target compare the
// program's output with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dump_run {

// A byte's column: "  XX" in radix 16, " ooo" in 8, " ddd" in 10.
inline std::string ReferenceColumn(std::uint8_t byte, std::int16_t radix) {
  char text[8] = "";
  if (radix == 16) std::snprintf(text, sizeof text, "  %02X", byte);
  if (radix == 8) std::snprintf(text, sizeof text, " %03o", byte);
  if (radix == 10) std::snprintf(text, sizeof text, " %03d", byte);
  return text;
}

// A byte's cell in the name line: the control code's name, or the byte.
inline std::string ReferenceName(std::uint8_t byte) {
  static const char* const kControl[33] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS ",
                                           "HT ", "LF ", "VT ", "FF ", "CR ", "SO ", "SI ", "DLE", "DC1",
                                           "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM ", "SUB",
                                           "ESC", "FS ", "GS ", "RS ", "US ", "SP "};
  if (byte <= 32) return std::string(" ") + kControl[byte];
  if (byte == 127) return " DEL";
  return std::string(" ") + static_cast<char>(byte) + "  ";
}

// The byte line of the bytes at a position, without its line end.
inline std::string ReferenceByteLine(const std::string& bytes, std::int64_t position, std::int16_t radix) {
  std::string text = std::to_string(position);
  if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
  text += radix <= 10 ? ": " : ":";
  for (char byte : bytes) text += ReferenceColumn(static_cast<std::uint8_t>(byte), radix);
  return text;
}

// The name line of the bytes, without its line end.
inline std::string ReferenceNameLine(const std::string& bytes) {
  std::string text(10, ' ');
  for (char byte : bytes) text += ReferenceName(static_cast<std::uint8_t>(byte));
  return text;
}

// A line of the dump with its line ends: the note first when one is
// pending, the byte line, the name line when asked for.
inline std::string ReferenceLines(const std::string& bytes, std::int64_t position, bool note, bool showChars,
                                  std::int16_t radix) {
  std::string text = note ? " - Above line repeated - \r\n" : "";
  text += ReferenceByteLine(bytes, position, radix) + "\r\n";
  if (showChars) text += ReferenceNameLine(bytes) + "\r\n";
  return text;
}

}  // namespace dump_run
