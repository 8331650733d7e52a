// SPDX-License-Identifier: MIT
// The help file: its name beside the program or in the folder that HELPDIR
// names, loading it whole into the help buffer, and the message when there is
// none.
#include "help/help_file.h"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <new>
#include <string_view>

#include "help/pager.h"
#include "nls/environment.h"
#include "platform/channel.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/text_lines.h"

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

struct HelpFileState {
  CountedString<255> name;
  CountedString<255> extension{"HLP"};
};
constinit HelpFileState helpFile{};

// Call sites that end in the run-time error report.
constexpr platform::CodeLocation kAllocateSite{0x0003, 0x0041};
constexpr platform::CodeLocation kOpenSite{0x0003, 0x0112};
constexpr platform::CodeLocation kReadSite{0x0003, 0x0158};
constexpr platform::CodeLocation kCloseSite{0x0003, 0x01C6};

constexpr std::uint8_t kEnterKey = 13;

[[noreturn]] void ReportHelpFile(platform::DosError error, platform::CodeLocation where,
                                 const platform::TextFile& text) {
  platform::RunTimeError(error, where,
                         {platform::FailedStep::HelpFile, helpFile.name.View(), text.hostError});
}

// Folders are separated by '\' or, as the file services accept it, '/'.
int LastPathSeparator(const CountedString<255>& path) {
  int backslash = path.FindLast('\\');
  int slash = path.FindLast('/');
  return backslash > slash ? backslash : slash;
}

// Position of the last '.' of the file name behind the last path separator,
// 0 when the file name has none (a '.' in a folder name does not count).
int FileNameDot(const CountedString<255>& path) {
  int dot = path.FindLast('.');
  if (dot < LastPathSeparator(path)) return 0;
  return dot;
}

void DropFolders(CountedString<255>& path) { path.Delete(1, LastPathSeparator(path)); }

// The name kept up to its '.' at position dot; a name without one (dot 0)
// gets a '.', which DOS reads as the same name with an empty extension.
void KeepUpToDot(CountedString<255>& name, int dot) {
  if (dot == 0) {
    name.Append('.');
    return;
  }
  name.Truncate(dot);
}

// HELPDIR, then the program's file name up to its '.', then the extension.
void DeriveNameInFolder(const CountedString<255>& folder) {
  CountedString<255> program = ProgramPath();
  DropFolders(program);
  KeepUpToDot(program, program.Find('.'));
  helpFile.name = folder;
  helpFile.name.Append(program);
  helpFile.name.Append(helpFile.extension);
}

// The program's own path with the extension replaced: the file beside it.
void DeriveNameBesideProgram() {
  CountedString<255> program = ProgramPath();
  KeepUpToDot(program, FileNameDot(program));
  helpFile.name = program;
  helpFile.name.Append(helpFile.extension);
}

// Only the variable of exactly that name counts, hence the '=' in the name:
// the bare name would also find HELPDIRS.
void DeriveName() {
  CountedString<255> folder = GetEnvValue("HelpDir=");
  if (!folder.Empty()) {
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
  platform::TextFile text;
  if (platform::OpenProgramTextFile(helpFile.name.View(), text) != platform::kNoError) return false;
  platform::DosError closed = platform::CloseTextFile(text);
  if (closed != platform::kNoError) ReportHelpFile(closed, kCloseSite, text);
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

void CheckText(platform::DosError error, platform::CodeLocation where, const platform::TextFile& text) {
  if (error != platform::kNoError) ReportHelpFile(error, where, text);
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
    platform::RunTimeError(platform::kHeapOverflow, kAllocateSite, {platform::FailedStep::Heap, {}, ENOMEM});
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
  int dot = FileNameDot(helpFile.name);
  if (dot > 0) helpFile.name.Truncate(dot - 1);
  DropFolders(helpFile.name);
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
  if (helpFile.name.Empty()) DeriveName();
  if (!HelpFileExists()) {
    ReportNoHelp();
    return;
  }
  LoadAndShow();
}

void LoadHelpFile(HelpLine buffer[kHelpSlots]) {
  platform::TextFile text;
  CheckText(platform::OpenProgramTextFile(helpFile.name.View(), text), kOpenSite, text);
  platform::DosError error = platform::kNoError;
  int index = 1;
  for (;;) {
    bool atEnd = platform::TextAtEnd(text, error);
    CheckText(error, kReadSite, text);
    if (atEnd) break;
    if (index > kHelpLines) ReportOverflow();
    HelpLine& line = buffer[index];
    std::size_t stored = platform::TextReadLine(text, line.characters.data(), line.characters.size(), error);
    CheckText(error, kReadSite, text);
    line.length = static_cast<std::uint8_t>(stored);
    ++index;
  }
  CheckText(platform::CloseTextFile(text), kCloseSite, text);
  WriteEndIndex(buffer[0], index);
}

CountedString<255> HelpFileName() { return helpFile.name; }

void SetHelpFileName(std::string_view name) { helpFile.name = name; }
