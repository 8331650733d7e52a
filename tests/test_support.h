// Helpers shared by the test programs: temporary folders, files, and runs of
// the built binary with their console, output and exit status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  // Host path of a name inside the folder.
  std::string File(std::string_view name) const;
  // The folder written as a DOS path (C:\TMP\...), with a closing '\'.
  std::string DosPath() const;

 private:
  std::string path_;
};

void WriteFile(const std::string& hostPath, std::string_view bytes);
// The lines of a text, each without its line end; a last line without one
// counts too.
std::vector<std::string> SplitLines(const std::string& text, std::string_view lineEnd);
std::string ReadFile(const std::string& hostPath);

struct RunResult {
  std::string standardOutput;
  std::string standardError;
  int exitStatus = -1;  // 128 + signal when killed by one
};

struct RunOptions {
  std::string workingDirectory;         // empty: the current one
  std::string standardInput;            // bytes fed through a pipe
  bool standardInputFromFile = false;   // feed standardInput as a regular file
  std::vector<std::string> environment; // NAME=value; empty: LC_ALL=C.UTF-8 only
};

// Runs a program with the given arguments (argv[1..]).
RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options = {});
// Runs the built bytelens.
RunResult RunBytelens(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace test_support
