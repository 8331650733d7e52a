// SPDX-License-Identifier: MIT
// ArgEntry: one row of a parameter or option table, the vocabulary that the
// program hands to the general argument parser.
#pragma once

#include <cstdint>

#include "platform/base/counted_string.h"
#include "platform/files/dos_names.h"
#include "platform/files/files.h"

enum class ArgKind : std::uint8_t {
  Switch = 0,     // text "ON" or "OFF"
  Number = 1,     // signed 32-bit value in number
  Text = 2,       // text as typed
  UpperText = 3,  // text upper-cased
  FileName = 4,   // upper-cased, must name an existing file; the default text
                  // is the default extension
};

// The caller sets kind, name and the defaults of number and text, with given
// false; the parser writes given, text and number. Tables are contiguous rows
// numbered from 1, with a signed 16-bit row count.
//
// A FileName or UpperText row that the parser fills also holds its name as
// one value for the file services: text, the value as typed and, for a word
// the command line converted from a host path, that host path (file). A
// FileName row owns the file its existence test opened (kept), which the
// driver moves on to the input's open; a row is therefore moved, never
// copied.
struct ArgEntry {
  ArgKind kind;
  bool given;
  CountedString<8> name;
  std::int32_t number;
  CountedString<255> text;
  platform::DosName file{};
  platform::KeptFile kept{};
};
