// Helpers shared by the test programs: temporary folders, files, and runs of
// the built binary with their console, output and exit status.
#pragma once

#include <functional>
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

// Bytes as printable text: other bytes, and the backslash, as \xNN.
std::string Shown(std::string_view bytes);

// Polls until the condition holds; the generous bound only keeps a broken
// run from hanging, it is no measure of speed.
bool Eventually(const std::function<bool()>& condition);

// The full path of a program on PATH; empty when there is none.
std::string FindOnPath(std::string_view name);

// A tmux server of its own (socket folder and name), stopped at the end. Its
// session, once started with new-session -s Name(), is the target of the
// queries.
class TmuxSession {
 public:
  TmuxSession(std::string tmux, const TempDir& folder, std::string name);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  const std::string& Name() const { return name_; }
  RunResult Run(const std::vector<std::string>& arguments) const;
  // The pane's rows as tmux captures them; with escapes, the attribute
  // changes too.
  std::vector<std::string> Screen(bool escapes = false) const;
  // True while the pane's terminal is in raw mode: the program waits for a
  // key, and a key sent now is not echoed by the line discipline.
  bool KeyAwaited() const;

 private:
  std::string tmux_;
  std::string name_;
  std::string socket_;
  std::string config_;
  std::vector<std::string> environment_;
};

}  // namespace test_support
