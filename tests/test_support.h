// SPDX-License-Identifier: MIT
// Helpers shared by the test programs: temporary folders, files, runs of
// programs with their console, output and exit status, polling, and the
// check of what a terminal was sent.
#pragma once

#include <sys/types.h>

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
  std::string workingDirectory;          // empty: the current one
  std::string standardInput;             // bytes fed through a pipe
  bool standardInputFromFile = false;    // feed standardInput as a regular file
  std::vector<std::string> environment;  // NAME=value; empty: LC_ALL=C.UTF-8 only
};

// Runs a program with the given arguments (argv[1..]).
RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options = {});
// The program the tests run: the built bytelens, or the one that
// BYTELENS_TEST_BINARY names (to see what another build does).
std::string BytelensBinary();
// Runs the built bytelens.
RunResult RunBytelens(const std::vector<std::string>& arguments, const RunOptions& options = {});

// A run of a program that the test talks to while it runs; the test closes
// the descriptors it keeps (CloseIfOpen) and waits for the end.
struct Child {
  pid_t pid = -1;
  int input = -1;      // write end of its standard input
  int inputRead = -1;  // the read end, kept open to see what it took
  int output = -1;     // read end of its standard output
  int errors = -1;     // read end of its standard error, or the terminal's master
};

struct SpawnOptions {
  std::string workingDirectory;
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
  bool terminal = false;          // standard input and error a new terminal, its controlling one
  int outputPipeSize = 0;         // room of the standard output pipe, when set
  std::string standardInputFile;  // host path: standard input from this file, not a pipe
  // Set in the child before the program starts, as a caller would leave them.
  std::vector<int> ignoredSignals;
  std::vector<int> blockedSignals;
  bool noCoreFile = false;  // core file size limit 0 (a child that gets SIGQUIT)
};

// In a build for another processor the tests run under an emulator
// (qemu-user), and so must every program built with them that a test
// starts: the built program, its copies, the test program itself.
bool UnderEmulator();
// Why a test cannot run under the emulator, for its skip.
inline constexpr const char* kNoTmuxUnderEmulator =
    "tmux starts the program by its path, which only qemu-user runs here";
inline constexpr const char* kNoDescriptorLimitUnderEmulator =
    "qemu-user takes descriptors of its own, so a limit on them is not the program's alone";
inline constexpr const char* kNoSingleByteLocaleUnderEmulator =
    "a static program of another processor cannot load the host's character set modules, "
    "which a single-byte locale needs";
// Standard error without the line qemu-user adds when a signal ends the
// program ("qemu: uncaught target signal ..."); as it is elsewhere.
std::string WithoutEmulatorNotes(const std::string& errors);
// The words that start a program: the program itself, or under an emulator
// the emulator and the program when the program is built for the same
// processor as the tests. Spawn and Run start programs so; and a host
// program they start (a shell's "$0", setpriv's command) that is handed a
// built program as an argument gets its LaunchablePath instead.
std::vector<std::string> CommandFor(const std::string& program);
// A path that any program can execute to start the given one: the program
// itself, or under an emulator a shell script that starts it there.
std::string LaunchablePath(const std::string& program);

// Starts a program with the given arguments (argv[1..]) in a session of its
// own, with no other descriptors than the three standard ones.
Child Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const SpawnOptions& options);
void CloseIfOpen(int& descriptor);
// Closes every descriptor of the child that is still open.
void CloseChild(Child& child);
// Everything a descriptor gives up to its end (a terminal's master ends
// with EIO once the child is gone; a non-blocking one, once it is empty).
std::string ReadToEnd(int descriptor);
// Reads into bytes until the condition holds or the descriptor ends.
bool ReadUntil(int descriptor, std::string& bytes, const std::function<bool(const std::string&)>& condition);
// The wait status of a child; a child that does not end is killed (and the
// test fails) rather than left to hang.
int WaitForChild(pid_t pid);
// The exit status of a wait status, 128 + the signal when a signal ended it.
int ExitStatusOf(int waitStatus);
int WaitForExit(pid_t pid);
// A pseudo-terminal of 80 x 25 in raw mode, so its master reads exactly the
// bytes written to its slave; false when none could be opened.
bool OpenRawTerminal(int& master, int& slave);

// Whether a terminal is out of canonical mode: a key read waits on it.
bool InRawMode(int terminal);

// Bytes as printable text: other bytes, and the backslash, as \xNN.
std::string Shown(std::string_view bytes);

// count pseudo-random bytes, the same for the same seed: no two lines of a
// dump of them are alike, so none is held back as a repeat.
std::string RandomBytes(std::size_t count, unsigned seed);

// A dump behind its header's first line, which holds the time of the run.
std::string AfterFirstLine(const std::string& dump);

// Whether bytes written to a terminal hold anything but text: printable
// characters, CR, LF, bell and backspace (the codes that act), characters
// above 127 (strict UTF-8 without C1 controls in a UTF-8 locale, no C1 code
// in a single-byte one), and the console's own sequences: clear screen,
// cursor position, column, and the foregrounds 15 and 7 and their reset.
// Gives what it found first, "" for none.
std::string FirstRawControl(std::string_view bytes, bool utf8);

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
