// SPDX-License-Identifier: MIT
// What the tests of names and of opening and creating files by them share:
// a small tree of case twins as the working directory (DosNames), a folder
// for names as the command line hands them over (HostNames), and the reads
// and creates that tell which file a name reached.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/dos_names.h"
#include "platform/files/files.h"
#include "test_support.h"

namespace names_fixtures {

// Reads everything an open file delivers.
inline std::string ReadAll(platform::FileHandle file) {
  std::string bytes;
  char chunk[256];
  for (;;) {
    platform::ReadResult read = platform::ReadFile(file, chunk, sizeof chunk);
    EXPECT_EQ(read.error, platform::kNoError);
    if (read.bytes <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(read.bytes));
  }
}

inline std::string CurrentDirectory() {
  char directory[PATH_MAX];
  return getcwd(directory, sizeof directory) != nullptr ? std::string(directory) : std::string();
}

// The host path written the DOS way, without a closing '\'.
inline std::string DosForm(const std::string& hostPath) {
  std::string dos = "C:";
  for (char c : hostPath) dos += c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  return dos;
}

// A small tree, and the working directory inside it while a test runs. Every
// file holds its own host name, so a read tells which one was opened.
class DosNames : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentDirectory();
    mkdir(tree_.File("Data").c_str(), 0755);
    mkdir(tree_.File("Data/Sub").c_str(), 0755);
    for (const char* name : {"Data/Report.TXT", "Data/report.txt", "Data/rEPORT.TXT", "Data/REport.txt",
                             "Data/Sub/deep.bin", "plain.bin"})
      Put(name);
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_.c_str()), 0); }

  void Put(const std::string& name) const { test_support::WriteFile(tree_.File(name), name); }

  // What opening a name gives: the host name read back, or "error N".
  static std::string Opened(std::string_view dosName, std::uint8_t mode) {
    platform::OpenResult opened = platform::OpenExistingFile(dosName, mode);
    if (opened.error != platform::kNoError) return "error " + std::to_string(opened.error);
    std::string bytes = ReadAll(opened.file);
    EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
    return bytes;
  }

  test_support::TempDir tree_;
  std::string saved_;
};

// A name from a host path converted on the command line: its DOS text, as
// typed, and the host path.
inline platform::DosName HostName(const std::string& hostPath) {
  std::string dos = hostPath;
  for (char& c : dos) c = c == '/' ? '\\' : c == '\\' ? '?' : c;
  platform::DosName name;
  name.typed = dos;
  for (char& c : dos)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  name.text = dos;
  name.hostPath = hostPath;
  return name;
}

// A DOS name as typed; its text is the upper-case form.
inline platform::DosName TypedName(const std::string& typed) {
  std::string upper = typed;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  platform::DosName name(upper);
  name.typed = typed;
  return name;
}

// What an open gives: the bytes read back, or "error N".
inline std::string OpenedBytes(platform::DosName name) {
  platform::OpenResult opened = platform::OpenExistingFile(name, platform::kOpenReadOnly);
  if (opened.error != platform::kNoError) return "error " + std::to_string(opened.error);
  std::string bytes = ReadAll(opened.file);
  EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
  return bytes;
}

// What a create writes "new" into: nothing but the bytes, or "error N".
inline std::string Created(const platform::DosName& name) {
  platform::OpenResult created = platform::CreateFile(name, platform::FileHandle{});
  if (created.error != platform::kNoError) return "error " + std::to_string(created.error);
  EXPECT_EQ(platform::WriteFile(created.file, "new", 3).error, platform::kNoError);
  EXPECT_EQ(platform::CloseFile(created.file).error, platform::kNoError);
  return "created";
}

class HostNames : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentDirectory();
    ASSERT_EQ(chdir(tree_.Path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_.c_str()), 0); }
  std::string File(const std::string& name) const { return tree_.File(name); }

  test_support::TempDir tree_;
  std::string saved_;
};

}  // namespace names_fixtures
