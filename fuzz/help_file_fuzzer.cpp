// SPDX-License-Identifier: MIT
// The help loader on any file: it never fills more than 200 slots nor more
// than 80 characters a slot, slot 0 holds the end index (lines plus one) as
// decimal digits, and the slots hold the file's lines by the DOS text rules
// (a line ends at CR, one LF behind it belongs to the line end, the text ends
// at the first character 26, only the first 80 characters of a line count).
// A file of more than 200 lines ends the program with status 1 after exactly
// one line on the console, and nothing else is written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "help/help_file.h"
#include "platform/files/files.h"

namespace {

constexpr std::uint8_t kUntouched = 0xA5;
// Where to look for the help file the overflow path left open: above the
// lowest free descriptor by at most the folders a walk holds at once.
constexpr int kWalkDescriptors = 16;

struct Target {
  std::string hostName;
  int descriptor = -1;
} target;

std::vector<std::string> LinesOf(std::string_view bytes) {
  std::size_t end = bytes.find('\x1a');
  if (end != std::string_view::npos) bytes = bytes.substr(0, end);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t lineEnd = bytes.find('\r', at);
    if (lineEnd == std::string_view::npos) lineEnd = bytes.size();
    lines.emplace_back(bytes.substr(at, lineEnd - at < 80 ? lineEnd - at : 80));
    at = lineEnd;
    if (at < bytes.size()) ++at;  // the CR
    if (at < bytes.size() && bytes[at] == '\n') ++at;
  }
  return lines;
}

void Load(void* buffer) { LoadHelpFile(static_cast<HelpLine*>(buffer)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  target.hostName = fuzz::MakeFolder("bytelens-help") + "/h.hlp";
  // Host paths are DOS names too ('/' separates as '\' does), of up to 255
  // characters.
  if (target.hostName.size() > 255) fuzz::Fail("temporary folder path too long for a DOS name");
  target.descriptor = open(target.hostName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (target.descriptor < 0) fuzz::Fail("cannot make the help file");
  fuzz::UseConsolePipe();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (ftruncate(target.descriptor, 0) != 0 ||
      pwrite(target.descriptor, data, size, 0) != static_cast<ssize_t>(size))
    fuzz::Fail("cannot write the help file");
  SetHelpFileName(target.hostName);
  platform::SetFileOpenMode(platform::kOpenReadWrite);

  // The buffer exactly as large as the program's, every byte marked, so the
  // sanitizer sees any write beyond it and the check any slot written that
  // should not be.
  auto* buffer = new HelpLine[kHelpSlots];
  std::memset(static_cast<void*>(buffer), kUntouched, sizeof(HelpLine) * kHelpSlots);
  // The overflow path leaves the help file open for the program's end to
  // close; the loader's open takes one of the lowest free descriptors (the
  // walk to it may hold its folders' for the moment of the open).
  int next = dup(0);
  close(next);

  fuzz::ProgramRun run = fuzz::RunOnProgramThread(Load, buffer);
  std::string console = fuzz::ConsoleText();
  std::vector<std::string> want = LinesOf(bytes);

  if (want.size() > static_cast<std::size_t>(kHelpLines)) {
    if (!run.ended || run.status != 1) fuzz::Fail("more than 200 lines did not end the program with 1");
    if (console != "Internal HELP buffer too small (200 lines)\r\n") fuzz::Fail("overflow line wrong");
    struct stat help;
    if (fstat(target.descriptor, &help) != 0) fuzz::Fail("cannot stat the help file");
    for (int descriptor = next; descriptor < next + kWalkDescriptors; ++descriptor) {
      struct stat left;
      if (descriptor != target.descriptor && fstat(descriptor, &left) == 0 && left.st_dev == help.st_dev &&
          left.st_ino == help.st_ino)
        close(descriptor);
    }
    // Nothing else of the run stays open: each run would leave a descriptor.
    int free = dup(0);
    close(free);
    if (free != next) fuzz::Fail("the overflow path left a descriptor open besides the help file");
  } else {
    if (run.ended) fuzz::Fail("the program ended on a file of at most 200 lines");
    if (!console.empty()) fuzz::Fail("the loader wrote to the console");
    std::string endIndex = std::to_string(want.size() + 1);
    if (buffer[0].View() != endIndex) fuzz::Fail("slot 0 is not the end index");
    for (std::size_t index = 1; index <= want.size(); ++index) {
      if (buffer[index].length > 80) fuzz::Fail("a slot of more than 80 characters");
      if (buffer[index].View() != want[index - 1]) fuzz::Fail("a slot differs from its line");
    }
    for (std::size_t index = want.size() + 1; index < kHelpSlots; ++index)
      if (buffer[index].length != kUntouched) fuzz::Fail("a slot behind the last line was written");
  }
  delete[] buffer;
  return 0;
}
