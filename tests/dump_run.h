// SPDX-License-Identifier: MIT
// Runs the dump engine in process: the output channel bound to a file that
// is read back, standard input fed through a pipe, the whole scan over bytes
// in a file or a pipe; the dump's lines as the rules lay them out are in
// dump_reference.h.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dump/byte_source.h"
#include "dump/driver.h"
#include "dump/line_render.h"
#include "dump/scan.h"
#include "dump_reference.h"
#include "platform/console/channel.h"
#include "platform/files/files.h"
#include "test_support.h"

namespace dump_run {

// The output channel bound to a file of a folder of its own, with a buffer
// as the driver's; Text() closes the channel and gives what was written.
class OutputCapture {
 public:
  OutputCapture() {
    EXPECT_EQ(platform::BindOutputToFile(folder_.DosPath() + "OUT.TXT", buffer_, sizeof buffer_).error,
              platform::kNoError);
  }
  ~OutputCapture() { platform::CloseOutput(); }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  std::string Text() {
    platform::CloseOutput();
    return test_support::ReadFile(folder_.File("out.txt"));
  }

 private:
  test_support::TempDir folder_;
  char buffer_[platform::kStagingRoom];
};

// Standard input is a pipe while the object lives; a writer feeds it the
// bytes in pieces of the size given, so that reads deliver less than they
// ask for. At the end what the reader left is drained and standard input
// restored.
class PipedStandardInput {
 public:
  PipedStandardInput(const std::string& bytes, std::size_t piece) : bytes_(bytes) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    savedInput_ = dup(0);
    dup2(ends[0], 0);
    close(ends[0]);
    int writeEnd = ends[1];
    writer_ = std::thread([this, writeEnd, piece] {
      for (std::size_t done = 0; done < bytes_.size();) {
        ssize_t put = write(writeEnd, bytes_.data() + done, std::min(bytes_.size() - done, piece));
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      close(writeEnd);
    });
  }
  ~PipedStandardInput() {
    char rest[4096];
    while (read(0, rest, sizeof rest) > 0) {
    }
    writer_.join();
    dup2(savedInput_, 0);
    close(savedInput_);
  }
  PipedStandardInput(const PipedStandardInput&) = delete;
  PipedStandardInput& operator=(const PipedStandardInput&) = delete;

 private:
  std::string bytes_;
  int savedInput_ = -1;
  std::thread writer_;
};

// The scan over the input opened by name ("" standard input), from the
// header (when asked for) or the first line on.
inline std::string ScanText(RunSettings settings, bool withHeader) {
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  OpenInput(settings.inputName);
  platform::SetFileOpenMode(platform::kOpenReadWrite);
  SetRunSettings(settings);
  OutputCapture output;
  if (withHeader) WriteHeader();
  BuildCharNames();
  RunScan(settings);
  CloseInput();
  return output.Text();
}

// What the program writes for input with the settings given, from the
// header (when asked for) or the first line on.
inline std::string DumpOf(const std::string& input, RunSettings settings, bool withHeader = false) {
  test_support::TempDir dir;
  test_support::WriteFile(dir.File("input.bin"), input);
  settings.inputName = platform::DosName(dir.DosPath() + "INPUT.BIN");
  return ScanText(settings, withHeader);
}

// The same for input fed through a pipe on standard input, in odd pieces,
// so that reads deliver less than a block at a time.
inline std::string PipedDumpOf(const std::string& input, RunSettings settings, std::size_t piece = 4099) {
  PipedStandardInput piped(input, piece);
  settings.inputName = platform::DosName();
  return ScanText(settings, false);
}

// --- Rendering paths ---------------------------------------------------

inline const char* RenderPathName(RenderPath path) {
  switch (path) {
    case RenderPath::Portable: return "Portable";
    case RenderPath::Avx2: return "Avx2";
  }
  return "?";
}

// Lines are rendered with the path while the object lives; the path in use
// before comes back afterwards.
class ScopedRenderPath {
 public:
  explicit ScopedRenderPath(RenderPath path) : previous_(CurrentRenderPath()) { UseRenderPath(path); }
  ~ScopedRenderPath() { UseRenderPath(previous_); }
  ScopedRenderPath(const ScopedRenderPath&) = delete;
  ScopedRenderPath& operator=(const ScopedRenderPath&) = delete;

 private:
  RenderPath previous_;
};

// A test run once on each rendering path (INSTANTIATE_TEST_SUITE_P with
// ValuesIn(kRenderPaths) and RenderPathTestName), with that path in use; on
// a path this build or machine cannot run it is skipped, saying so.
class EveryRenderPath : public ::testing::TestWithParam<RenderPath> {
 protected:
  void SetUp() override {
    if (!RenderPathAvailable(GetParam()))
      GTEST_SKIP() << "this build or machine cannot run the " << RenderPathName(GetParam()) << " path";
    path_.emplace(GetParam());
  }
  void TearDown() override { path_.reset(); }

 private:
  std::optional<ScopedRenderPath> path_;
};

// The name gtest gives a test of a path.
inline std::string RenderPathTestName(const ::testing::TestParamInfo<RenderPath>& info) {
  return RenderPathName(info.param);
}

}  // namespace dump_run
