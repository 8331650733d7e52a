// SPDX-License-Identifier: MIT
// Helpers shared by the test programs: folders and files, runs of programs,
// polling, and the check of what a terminal was sent.
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

// The folder's name is upper case, as a DOS name typed in upper case
// spells it: the system's temporary folder is shared (sticky, writable by
// all), where a name matches only its own spelling, never a case twin.
TempDir::TempDir() {
  static std::random_device seed;
  static std::mt19937 random(seed());
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  // mkdir both tests and claims the name in one step, so two test programs that draw the same name
  // cannot share a folder; the loser goes round again with eight new characters.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "BYTELENS-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    if (mkdir(candidate.c_str(), 0700) != 0) continue;
    // The canonical path has no symbolic links left in it, so DosPath spells the folder's real
    // location.
    path_ = std::filesystem::canonical(candidate).string();
    return;
  }
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only files and folders made by tests must not stop the clean-up.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

// Only the letters a to z change, by the ASCII distance of 32; other bytes stay as they are.
// /tmp/BYTELENS-AB12CD34 becomes C:\TMP\BYTELENS-AB12CD34\.
std::string TempDir::DosPath() const {
  std::string dos = "C:";
  for (char c : path_) {
    if (c == '/') {
      dos += '\\';
    } else {
      dos += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
  }
  dos += '\\';
  return dos;
}

// The stream closes as it leaves scope, so the bytes are with the system on return and a program
// started next can read them.
void WriteFile(const std::string& hostPath, std::string_view bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Empty lines are kept: "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a" and an empty
// text gives no lines. lineEnd must not be empty, as start would then never move on.
std::vector<std::string> SplitLines(const std::string& text, std::string_view lineEnd) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find(lineEnd); end != std::string::npos; end = text.find(lineEnd, start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + lineEnd.size();
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A file that cannot be opened reads as "", just like an empty one.
std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// On success the caller owns both descriptors. Raw mode turns off output processing, so "\n" does
// not reach the master as "\r\n", and echo, so what is written to the master does not come back.
bool OpenRawTerminal(int& master, int& slave) {
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
  termios modes{};
  tcgetattr(slave, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave, TCSANOW, &modes);
  return true;
}

#ifdef BYTELENS_TEST_EMULATOR
namespace {

// The ELF machine of a program file; 0 for a file that is no ELF program.
unsigned MachineOf(const std::string& path) {
  // Twenty bytes reach just past the two of e_machine at 18 and 19. In a little-endian file 3e 00
  // gives 0x00 << 8 | 0x3e = 62. A shorter file fails the read and counts as no ELF program.
  unsigned char header[20] = {};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[0] != 0x7f || header[1] != 'E' ||
      header[2] != 'L' || header[3] != 'F')
    return 0;
  // e_machine, in the byte order the header's fifth byte names.
  return header[5] == 2 ? (header[18] << 8 | header[19]) : (header[19] << 8 | header[18]);
}

bool BuiltForTheTests(const std::string& program) {
  static const unsigned ownMachine = MachineOf("/proc/self/exe");
  // The test against 0 keeps two files that are no ELF programs from counting as a match.
  return ownMachine != 0 && MachineOf(program) == ownMachine;
}

// Shell words in single quotes.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the word is closed, an escaped quote
  // added and the word opened again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace
#endif

#ifdef BYTELENS_TEST_LOCALES
// The test program's own locales, set before any test asks for one.
[[maybe_unused]] const bool kLocalesSet = setenv("LOCPATH", BYTELENS_TEST_LOCALES, 0) == 0;
#endif

bool UnderEmulator() {
#ifdef BYTELENS_TEST_EMULATOR
  return true;
#else
  return false;
#endif
}

std::string WithoutEmulatorNotes(const std::string& errors) {
  if (!UnderEmulator()) return errors;
  static const std::regex note("qemu: uncaught target signal [^\n]*\n");
  return std::regex_replace(errors, note, "");
}

// The number of words tells Spawn which kind of program it has: two for one started through the
// emulator, one for a program the host runs itself.
std::vector<std::string> CommandFor(const std::string& program) {
#ifdef BYTELENS_TEST_EMULATOR
  if (BuiltForTheTests(program)) return {BYTELENS_TEST_EMULATOR, program};
#endif
  return {program};
}

std::string LaunchablePath(const std::string& program) {
#ifdef BYTELENS_TEST_EMULATOR
  if (!BuiltForTheTests(program)) return program;
  // One folder of launchers for the test program's life, open to every user
  // (a test may run the program as another).
  static const std::string folder = [] {
    char pattern[] = "/tmp/bytelens-launchers-XXXXXX";
    // mkdtemp makes the folder for its owner alone, hence the chmod.
    if (mkdtemp(pattern) == nullptr || chmod(pattern, 0755) != 0) std::abort();
    std::string made = pattern;
    // The exit handler cannot capture, so it needs a static copy. folder itself would not do: its
    // construction ends after the atexit call, so it is destroyed before the handler runs, whereas
    // removed is constructed earlier and outlives it.
    static std::string removed;
    removed = made;
    std::atexit([] { std::filesystem::remove_all(removed); });
    return made;
  }();
  // The number keeps launchers apart when two programs share a file name, or one is asked for
  // twice: 1-name, 2-name.
  static int made = 0;
  std::string launcher =
      folder + "/" + std::to_string(++made) + "-" + std::filesystem::path(program).filename().string();
  // exec puts the emulator in the shell's place, so the process id, the signals sent to it and the
  // exit status belong to the program's run and not to a shell around it. "$@" hands on the
  // arguments with their word limits intact.
  WriteFile(launcher, "#!/bin/sh\nLOCPATH=" + Quoted(BYTELENS_TEST_LOCALES) + " exec " +
                          Quoted(BYTELENS_TEST_EMULATOR) + " " + Quoted(program) + " \"$@\"\n");
  if (chmod(launcher.c_str(), 0755) != 0) std::abort();
  return launcher;
#else
  return program;
#endif
}

// Opens the pipes or the terminal, prepares all the words, then forks: the child arranges its
// descriptors and signals and executes the program, while the parent keeps the opposite ends in
// the returned Child. Standard output is a pipe even with a terminal, so output and what goes to
// the terminal can be read apart. The caller must reap the process, for example with WaitForChild.
Child Spawn(const std::string& program, const std::vector<std::string>& arguments,
            const SpawnOptions& options) {
  const bool inputPipe = !options.terminal && options.standardInputFile.empty();
  int inputEnds[2] = {-1, -1};
  int outputEnds[2];
  int errorEnds[2] = {-1, -1};
  int master = -1;
  int slave = -1;
  if (pipe(outputEnds) != 0 || (inputPipe && pipe(inputEnds) != 0)) std::abort();
  if (options.outputPipeSize > 0) fcntl(outputEnds[1], F_SETPIPE_SZ, options.outputPipeSize);
  if (options.terminal) {
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    termios modes{};
    tcgetattr(slave, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the master reads exactly what was written
    tcsetattr(slave, TCSANOW, &modes);
  } else if (pipe(errorEnds) != 0) {
    std::abort();
  }

  const std::vector<std::string> command = CommandFor(program);
  std::vector<std::string> words = arguments;
  // A host program (a shell, setpriv) that is handed a built program to
  // start gets a launcher of it instead.
  if (UnderEmulator() && command.size() == 1)
    for (std::string& word : words) word = LaunchablePath(word);
  // argv and envp hold pointers into command, words and environment, so these must not change or
  // go before execve.
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // A program under the emulator finds the locales compiled for it.
  std::vector<std::string> environment = options.environment;
#ifdef BYTELENS_TEST_LOCALES
  if (command.size() > 1) environment.push_back("LOCPATH=" BYTELENS_TEST_LOCALES);
#endif
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  // Everything that allocates memory is done by now: in a program with several threads, another
  // one may hold the allocator's lock at the fork, and the child would wait for it for ever.
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // without a terminal of its own, no controlling terminal: the keyboard is standard input
    if (options.terminal) {
      // Only a session leader without a controlling terminal can take one, so this has to follow
      // setsid.
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 2);
    } else {
      if (inputPipe) {
        dup2(inputEnds[0], 0);
      } else {
        // Opened before the chdir below, so a relative path counts from the test's own folder. The
        // program's path, in contrast, is resolved after it, and execve does not search PATH.
        int file = open(options.standardInputFile.c_str(), O_RDONLY);
        if (file < 0 || dup2(file, 0) != 0) _exit(125);
      }
      dup2(errorEnds[1], 2);
    }
    dup2(outputEnds[1], 1);
    // Comes after the dup2 calls, which need the original descriptors. Among those closed is the
    // write end of the child's own input pipe; were it left open, the program would never see the
    // end of its input.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    // Ignored signals and the signal mask both survive execve, so the program starts with them.
    for (int signalNumber : options.ignoredSignals) signal(signalNumber, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signalNumber : options.blockedSignals) sigaddset(&blocked, signalNumber);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (options.noCoreFile) {
      rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
    }
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    execve(command.front().c_str(), argv.data(), envp.data());
    // The codes tell failed starts apart: 125 for the input file, 126 for the working folder, 127
    // for execve.
    _exit(127);
  }
  Child child;
  child.pid = pid;
  // The parent must drop its copies of the write ends, or ReadToEnd would wait on after the child
  // has ended.
  close(outputEnds[1]);
  child.output = outputEnds[0];
  if (options.terminal) {
    close(slave);
    child.errors = master;
  } else {
    close(errorEnds[1]);
    child.errors = errorEnds[0];
    // Both stay -1 when the input comes from a file, which is how Run knows that there is nothing
    // to feed.
    child.input = inputEnds[1];
    child.inputRead = inputEnds[0];
  }
  return child;
}

// Setting the descriptor to -1 makes a second call do nothing, where closing the old number again
// could hit a file opened since.
void CloseIfOpen(int& descriptor) {
  if (descriptor >= 0) close(descriptor);
  descriptor = -1;
}

void CloseChild(Child& child) {
  CloseIfOpen(child.input);
  CloseIfOpen(child.inputRead);
  CloseIfOpen(child.output);
  CloseIfOpen(child.errors);
}

std::string ReadToEnd(int descriptor) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// bytes is added to, not replaced, so the condition also sees what earlier calls read. All that is
// ready is taken before the condition is asked, so bytes may hold more than the condition needed.
bool ReadUntil(int descriptor, std::string& bytes, const std::function<bool(const std::string&)>& condition) {
  return Eventually([&] {
    pollfd ready{descriptor, POLLIN, 0};
    // A timeout of 0 never blocks here; the waiting is left to the pauses of Eventually.
    while (poll(&ready, 1, 0) > 0) {
      char chunk[65536];
      ssize_t got = read(descriptor, chunk, sizeof chunk);
      if (got <= 0) return condition(bytes);
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return condition(bytes);
  });
}

int WaitForChild(pid_t pid) {
  int status = 0;
  // A successful waitpid reaps the child and cannot be repeated; Eventually returns at the first
  // true, so it is not asked again.
  if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    ADD_FAILURE() << "the child did not end";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return status;
}

// An end by SIGTERM (15) gives 143, and a child killed by WaitForChild gives 128 + 9 = 137. A
// status that is neither an exit nor a signal gives -1.
int ExitStatusOf(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  return -1;
}

int WaitForExit(pid_t pid) { return ExitStatusOf(WaitForChild(pid)); }

bool InRawMode(int terminal) {
  termios modes{};
  return tcgetattr(terminal, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
}

// Feeds the input, reads output and errors at the same time, and reaps the child once both streams
// have ended. Each stream has its own thread because a pipe holds only so much: a program blocked
// on a full error pipe would never finish the output being read here.
RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options) {
  SpawnOptions spawn;
  spawn.workingDirectory = options.workingDirectory;
  // An empty list leaves the default of SpawnOptions in place, so a program cannot be given an
  // empty environment this way.
  if (!options.environment.empty()) spawn.environment = options.environment;
  if (options.standardInputFromFile) {
    char pattern[] = "/tmp/bytelens-stdin-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    // mkstemp only reserves the name; WriteFile opens the file again by path.
    close(fd);
    spawn.standardInputFile = pattern;
    WriteFile(spawn.standardInputFile, options.standardInput);
  }
  Child child = Spawn(program, arguments, spawn);
  std::thread feeder;
  if (child.input >= 0) {
    // With the read end gone from this process, a write fails once the child no longer reads. Kept
    // open, it would let the feeder block for ever on a full pipe.
    CloseIfOpen(child.inputRead);
    int writeEnd = child.input;
    // The feeder now owns the write end and closes it, which is the end of input for the child.
    child.input = -1;
    std::string input = options.standardInput;
    feeder = std::thread([writeEnd, input] {
      // A program may end without reading all its input. The write then fails with EPIPE and ends
      // the loop, where SIGPIPE would have ended the whole test program.
      signal(SIGPIPE, SIG_IGN);
      std::size_t done = 0;
      while (done < input.size()) {
        ssize_t put = write(writeEnd, input.data() + done, input.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
      }
      close(writeEnd);
    });
  }
  RunResult result;
  std::thread errReader([&] { result.standardError = ReadToEnd(child.errors); });
  result.standardOutput = ReadToEnd(child.output);
  // result.standardError may be used only after this join, as the thread writes to it.
  errReader.join();
  if (feeder.joinable()) feeder.join();
  CloseIfOpen(child.output);
  CloseIfOpen(child.errors);
  int status = 0;
  waitpid(child.pid, &status, 0);
  result.exitStatus = ExitStatusOf(status);
  if (!spawn.standardInputFile.empty()) unlink(spawn.standardInputFile.c_str());
  return result;
}

std::string BytelensBinary() {
  const char* other = std::getenv("BYTELENS_TEST_BINARY");
  // A variable that is set but empty counts as not set.
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(BYTELENS_BINARY);
}

RunResult RunBytelens(const std::vector<std::string>& arguments, const RunOptions& options) {
  return Run(BytelensBinary(), arguments, options);
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  // The standard fixes the numbers mt19937 gives for a seed, but not those of its distributions;
  // taking the low eight bits directly keeps the bytes the same with every library.
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// "A\r\nB\r\n" gives "B\r\n"; a text without CR LF comes back whole.
std::string AfterFirstLine(const std::string& dump) {
  std::size_t end = dump.find("\r\n");
  return end == std::string::npos ? dump : dump.substr(end + 2);
}

// Escaping the backslash too keeps the text unambiguous: a newline byte shows as \x0a, and a
// backslash followed by those letters as \x5cx0a.
std::string Shown(std::string_view bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    if (byte >= 32 && byte < 127 && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      text += hex;
    }
  }
  return text;
}

// Walks the bytes once. Each turn steps over one whole unit, be it an escape sequence, a single
// byte or a UTF-8 character, or returns a message with the byte offset and up to twelve bytes from
// there.
std::string FirstRawControl(std::string_view bytes, bool utf8) {
  static const std::regex own("\x1b\\[(H|2J|\\d{1,3};\\d{1,3}H|\\d{1,2}G|97m|37m|0m)");
  auto at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
  std::size_t index = 0;
  while (index < bytes.size()) {
    unsigned char byte = at(index);
    std::string where = " at " + std::to_string(index) + ": " + Shown(bytes.substr(index, 12));
    if (byte == 0x1b) {
      std::cmatch match;
      if (!std::regex_search(bytes.data() + index, bytes.data() + bytes.size(), match, own,
                             std::regex_constants::match_continuous))
        return "an escape sequence not the console's" + where;
      index += static_cast<std::size_t>(match.length());
      continue;
    }
    if (byte < 0x20 || byte == 0x7f) {
      // A tab is not in the set, so it is reported like the other control codes.
      if (std::string_view("\r\n\a\b").find(static_cast<char>(byte)) == std::string_view::npos)
        return "a raw control code" + where;
      ++index;
      continue;
    }
    if (byte < 0x80) {
      ++index;
      continue;
    }
    if (!utf8) {
      if (byte < 0xa0) return "a C1 control code" + where;
      ++index;
      continue;
    }
    // c0 and c1 could only begin overlong forms and f5 upwards only values beyond 10ffff, so they
    // get length 0, as does a continuation byte with no lead byte.
    int length = byte >= 0xf0 && byte <= 0xf4   ? 4
                 : byte >= 0xe0 && byte <= 0xef ? 3
                 : byte >= 0xc2 && byte <= 0xdf ? 2
                                                : 0;
    if (length == 0 || index + static_cast<std::size_t>(length) > bytes.size())
      return "a byte that is no UTF-8" + where;
    // The shift leaves the value bits of the lead byte: 1f, 0f or 07 for lengths 2, 3 and 4. For
    // e2 82 ac that is 2, then 2 << 6 | 02 = 82, then 82 << 6 | 2c = 20ac.
    char32_t character = byte & (0x7f >> length);
    for (int next = 1; next < length; ++next) {
      if ((at(index + static_cast<std::size_t>(next)) & 0xc0) != 0x80)
        return "a broken UTF-8 sequence" + where;
      character = (character << 6) | (at(index + static_cast<std::size_t>(next)) & 0x3f);
    }
    // The smallest value that needs this length: e0 80 80 decodes to 0, below 800, and is reported
    // as overlong.
    char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (character < smallest || (character >= 0xd800 && character <= 0xdfff) || character > 0x10ffff)
      return "an overlong or invalid UTF-8 sequence" + where;
    // c2 9b is well-formed UTF-8 but decodes to 9b, a C1 control that a terminal may obey.
    if (character < 0xa0) return "a C1 control code in UTF-8" + where;
    index += static_cast<std::size_t>(length);
  }
  return "";
}

// Returns at the first true, so a condition with side effects, such as the waitpid of
// WaitForChild, is not run again after it succeeds.
bool Eventually(const std::function<bool()>& condition) {
  // Short pauses first, so that what comes true at once is seen at once,
  // then longer ones; about 30 s of pauses in all.
  std::chrono::microseconds pause(200);
  std::chrono::microseconds paused(0);
  while (paused < std::chrono::seconds(30)) {
    if (condition()) return true;
    std::this_thread::sleep_for(pause);
    paused += pause;
    // The pauses run 200, 400, 800 and so on to 12800 microseconds, then stay at 25000. Only they
    // count towards the bound, not the time the condition itself takes.
    pause = std::min(pause * 2, std::chrono::microseconds(25000));
  }
  // One more look after the last pause, so that what came true during it still counts.
  return condition();
}

std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    std::size_t end = folders.find(':', start);
    // For the last entry end is npos, and substr then takes the rest of the text.
    std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
    // An empty entry is the current folder.
    std::string candidate = (folder.empty() ? "." : folder) + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return {};
    start = end + 1;
  }
}

// socket_ is built from the member name_, as the parameter has been moved from by then; name_ must
// therefore stay declared before socket_. The process id keeps test programs that run at once on
// separate servers. The folder has to outlive the session, since the destructor still runs tmux
// with the socket and configuration in it.
TmuxSession::TmuxSession(std::string tmux, const TempDir& folder, std::string name)
    : tmux_(std::move(tmux)),
      name_(std::move(name)),
      socket_("bytelens-" + name_ + "-" + std::to_string(getpid())) {
  environment_ = {"LC_ALL=C.UTF-8", "TMUX_TMPDIR=" + folder.Path(), "HOME=" + folder.Path(),
                  "PATH=/usr/bin:/bin"};
  config_ = folder.File("tmux.conf");
  // Without the status line the pane has all 25 rows.
  WriteFile(config_, "set -g status off\nset -g default-size 80x25\n");
}

TmuxSession::~TmuxSession() { Run({"kill-server"}); }

RunResult TmuxSession::Run(const std::vector<std::string>& arguments) const {
  // These are options of tmux itself and must come before the command word. Every call names the
  // same socket, and so reaches the same server.
  std::vector<std::string> all = {"-L", socket_, "-f", config_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.environment = environment_;
  // The qualified name is needed, as the member Run hides the free function.
  return test_support::Run(tmux_, all, options);
}

std::vector<std::string> TmuxSession::Screen(bool escapes) const {
  std::vector<std::string> arguments = {"capture-pane", "-p", "-t", name_};
  if (escapes) arguments.push_back("-e");
  return SplitLines(Run(arguments).standardOutput, "\n");
}

// Asks tmux for the pane's terminal and reads its modes from outside, without disturbing the
// program in it. A failed query or open gives false, so the call can be polled while the session
// is still starting.
bool TmuxSession::KeyAwaited() const {
  std::vector<std::string> tty =
      SplitLines(Run({"display-message", "-p", "-t", name_, "#{pane_tty}"}).standardOutput, "\n");
  if (tty.empty()) return false;
  // O_NOCTTY keeps the pane's terminal from becoming the test program's controlling one.
  int descriptor = open(tty[0].c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return false;
  termios modes{};
  bool got = tcgetattr(descriptor, &modes) == 0;
  close(descriptor);
  // Both flags must be off, a stricter test than InRawMode, which looks at ICANON alone.
  return got && (modes.c_lflag & (ECHO | ICANON)) == 0;
}

}  // namespace test_support
