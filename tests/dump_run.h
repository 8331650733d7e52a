// Runs the dump engine over bytes in a file, in process: the input opened as
// the driver opens it, the output channel bound to a file, then the scan.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dump/byte_source.h"
#include "dump/driver.h"
#include "dump/line_render.h"
#include "platform/channel.h"
#include "platform/files.h"
#include "test_support.h"

namespace dump_run {

// What the program writes for input with the settings given, from the
// header (when asked for) or the first line on.
inline std::string DumpOf(const std::string& input, RunSettings settings, bool withHeader = false) {
  test_support::TempDir dir;
  test_support::WriteFile(dir.File("input.bin"), input);
  settings.inputName = dir.DosPath() + "INPUT.BIN";
  Settings() = settings;
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  OpenInput(settings.inputName);
  platform::SetFileOpenMode(platform::kOpenReadWrite);
  static char buffer[4096];
  EXPECT_EQ(platform::BindOutputToFile(dir.DosPath() + "DUMP.TXT", buffer, sizeof buffer),
            platform::kNoError);
  if (withHeader) WriteHeader();
  BuildCharNames();
  RunScan();
  CloseInput();
  platform::CloseOutput();
  return test_support::ReadFile(dir.File("dump.txt"));
}

}  // namespace dump_run
