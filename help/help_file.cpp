// SPDX-License-Identifier: MIT
// The help file: its name beside the program or in the folder that HELPDIR
// names, loading it whole into the help buffer, and the message when there is
// none.
#include "help/help_file.h"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

#include "help/pager.h"
#include "nls/environment.h"
#include "platform/console/channel.h"
#include "platform/console/console.h"
#include "platform/console/program.h"
#include "platform/files/text_lines.h"

namespace {

// The buffer is one heap block of 16,281 bytes: its slots, packed, each a
// length byte and the line's characters.
constexpr std::size_t kHelpBufferSize = kHelpSlots * (1 + kHelpLineLength);
static_assert(sizeof(HelpLine[kHelpSlots]) == kHelpBufferSize,
              "the slots are a length byte and the characters each");

// Slot 0: the end index, kHelpSlots at most, as decimal digits.
constexpr std::size_t DecimalDigits(int value) { return value < 10 ? 1 : 1 + DecimalDigits(value / 10); }
constexpr std::size_t kEndIndexDigits = DecimalDigits(kHelpSlots);
static_assert(kEndIndexDigits <= kHelpLineLength, "slot 0 holds the largest end index's digits");

// The name is built whole from HELPDIR or the program's path, however
// long: a name cut short could name another file. One too long for the host
// (tooLong) is no help file's; it holds only what lies behind its last
// folder, for the message.
struct HelpFileState {
  HelpName name;
  bool tooLong;
  CountedString<255> extension{"HLP"};
};
constinit HelpFileState helpFile{};

// Call sites that end in the run-time error report.
constexpr platform::CodeLocation kAllocateSite{0x0003, 0x0041};
constexpr platform::CodeLocation kOpenSite{0x0003, 0x0112};
constexpr platform::CodeLocation kReadSite{0x0003, 0x0158};
constexpr platform::CodeLocation kCloseSite{0x0003, 0x01C6};

constexpr std::uint8_t kEnterKey = 13;

[[noreturn]] void ReportHelpFile(platform::CodeLocation where, platform::DosError error, int hostError) {
  platform::RunTimeError(where, {platform::FailedStep::HelpFile, error, helpFile.name.View(), hostError});
}

// Folders are separated by '\' or, as the file services accept it, '/'.
// The place just behind the last one, 0 when there is none.
std::size_t BehindFolders(std::string_view path) {
  std::size_t separator = path.find_last_of("\\/");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Place of the last '.' of the file name behind the last path separator,
// npos when the file name has none (a '.' in a folder name does not count).
std::size_t FileNameDot(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < BehindFolders(path)) return std::string_view::npos;
  return dot;
}

// A name kept up to and with its '.' at dot; a name without one (npos) gets
// a '.', which DOS reads as the same name with an empty extension.
struct Stem {
  std::string_view text;
  std::string_view dot;
};
Stem UpToDot(std::string_view name, std::size_t dot) {
  if (dot == std::string_view::npos) return {name, "."};
  return {name.substr(0, dot + 1), {}};
}

// The help name: the pieces joined, whole. When they do not fit the host's
// limit the name is no help file's, and keeps for the message only what
// lies behind the last folder (as much of it as fits).
void BuildName(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  helpFile.tooLong = total > kHelpNameLength;
  std::size_t skip = 0;
  if (helpFile.tooLong) {
    std::size_t at = 0;
    for (std::string_view piece : pieces) {
      std::size_t behind = BehindFolders(piece);
      if (behind > 0) skip = at + behind;
      at += piece.size();
    }
  }
  helpFile.name.length = 0;
  std::size_t at = 0;
  for (std::string_view piece : pieces) {
    for (char character : piece) {
      if (at++ < skip || helpFile.name.length == kHelpNameLength) continue;
      helpFile.name.text[helpFile.name.length++] = character;
    }
  }
}

// HELPDIR, then the program's file name up to its first '.', then the
// extension.
void DeriveNameInFolder(std::string_view folder) {
  std::string_view program = WholeProgramPath();
  program.remove_prefix(BehindFolders(program));
  Stem stem = UpToDot(program, program.find('.'));
  BuildName({folder, stem.text, stem.dot, helpFile.extension.View()});
}

// The program's own path with the extension replaced: the file beside it.
void DeriveNameBesideProgram() {
  std::string_view program = WholeProgramPath();
  Stem stem = UpToDot(program, FileNameDot(program));
  BuildName({stem.text, stem.dot, helpFile.extension.View()});
}

// Only the variable of exactly that name counts, hence the '=' in the name:
// the bare name would also find HELPDIRS. Its value is taken whole.
void DeriveName() {
  std::string_view folder = WholeEnvValue("HelpDir=");
  if (!folder.empty()) {
    DeriveNameInFolder(folder);
    return;
  }
  DeriveNameBesideProgram();
}

// A help file installed for all users cannot be written, so the test opens
// it read-only, as the loading does. Like the loading it takes a regular
// file only: a FIFO, a device or a folder counts as no help file, and the
// test never waits on one.
bool HelpFileExists() {
  if (helpFile.tooLong) return false;
  platform::TextFile text;
  if (platform::OpenProgramTextFile(helpFile.name.View(), text).error != platform::kNoError) return false;
  platform::HostResult closed = platform::CloseTextFile(text);
  if (closed.error != platform::kNoError) ReportHelpFile(kCloseSite, closed.error, closed.hostError);
  return true;
}

// Slot 0 holds the end index as decimal digits, 1 to 201, without blanks or
// sign.
void WriteEndIndex(HelpLine& slot, int endIndex) {
  char digits[kEndIndexDigits];
  std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, endIndex);
  assert(written.ec == std::errc() && "the end index has at most kEndIndexDigits digits");
  slot = std::string_view(digits, static_cast<std::size_t>(written.ptr - digits));
}

// Slot 0 read back: the digits that WriteEndIndex wrote.
std::int16_t EndIndexOf(const HelpLine& slot) {
  std::int16_t endIndex = 0;
  std::string_view digits = slot.View();
  std::from_chars(digits.data(), digits.data() + digits.size(), endIndex);
  return endIndex;
}

// A text file service's failure ends the run with the report.
template <typename TextResult>
void CheckText(const TextResult& result, platform::CodeLocation where) {
  if (result.error != platform::kNoError) ReportHelpFile(where, result.error, result.hostError);
}

[[noreturn]] void ReportOverflow() {
  platform::WriteText("Internal HELP buffer too small (");
  platform::WriteText("200");
  platform::WriteText(" lines)");
  platform::WriteLineEnd();
  platform::EndProgram(1);
}

void LoadAndShow() {
  HelpLine* buffer = new (std::nothrow) HelpLine[kHelpSlots];
  if (buffer == nullptr)
    platform::RunTimeError(kAllocateSite, {platform::FailedStep::Heap, platform::kHeapOverflow, {}, ENOMEM});
  LoadHelpFile(buffer);
  // The pages and their keys are for a person at a terminal; anyone else
  // gets the text whole and the program ends.
  if (platform::ConsoleForAPerson()) {
    ShowHelpPages(buffer, EndIndexOf(buffer[0]));
  } else {
    WriteHelpText(buffer, EndIndexOf(buffer[0]));
  }
  delete[] buffer;
}

// The bare program name: the extension and every folder dropped.
void ShortenToBareName() {
  std::string_view name = helpFile.name.View();
  std::size_t dot = FileNameDot(name);
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  name.remove_prefix(BehindFolders(name));
  // The bare name lies inside the buffer it moves to the front of.
  std::memmove(helpFile.name.text, name.data(), name.size());
  helpFile.name.length = name.size();
}

void WaitForEnter() {
  for (;;) {
    std::uint8_t key = platform::ConsoleReadKey();
    if (key == kEnterKey) return;
    // Both codes of an extended key are dropped.
    if (key == 0) platform::ConsoleReadKey();
  }
}

// Only a person is asked for Enter, and only on a screen is there a row 25
// to go to; anyone else gets the message as it stands.
void ReportNoHelp() {
  bool person = platform::ConsoleForAPerson();
  if (person) platform::ConsoleGotoXY(2, 25);
  ShortenToBareName();
  platform::WriteText("No help available for command ");
  platform::WriteText(helpFile.name.View());
  platform::WriteText(". Press <RETURN>");
  platform::WriteLineEnd();
  if (person) WaitForEnter();
}

}  // namespace

void ShowHelp() {
  if (helpFile.name.length == 0) DeriveName();
  if (!HelpFileExists()) {
    ReportNoHelp();
    return;
  }
  LoadAndShow();
}

void LoadHelpFile(HelpLine buffer[kHelpSlots]) {
  platform::TextFile text;
  CheckText(platform::OpenProgramTextFile(helpFile.name.View(), text), kOpenSite);
  int index = 1;
  for (;;) {
    platform::TextEndResult end = platform::TextAtEnd(text);
    CheckText(end, kReadSite);
    if (end.atEnd) break;
    if (index > kHelpLines) ReportOverflow();
    HelpLine& line = buffer[index];
    platform::TextLineResult read =
        platform::TextReadLine(text, line.characters.data(), line.characters.size());
    CheckText(read, kReadSite);
    line.length = static_cast<std::uint8_t>(read.stored);
    ++index;
  }
  CheckText(platform::CloseTextFile(text), kCloseSite);
  WriteEndIndex(buffer[0], index);
}

HelpName HelpFileName() { return helpFile.name; }

void SetHelpFileName(std::string_view name) { BuildName({name}); }
