// SPDX-License-Identifier: MIT
// Faults end to end, with the built program: Too many open files, a full
// standard output, an input that cannot be read, a stream that fails behind
// the bytes it delivered, one that shrinks while it is read, Ctrl-Break
// (SIGINT) in the middle of a dump, termination while
// the pager waits for a key in a real terminal, and hostile bytes in the
// help file, in typed words and in the program's own name. Each run is
// checked for its report line, its exit status and the dump text it left
// behind; the terminal runs for every byte the terminal got. (The output
// failures of a named file are checked with the command lines.)
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "dump/byte_source.h"
#include "test_support.h"

namespace {

using test_support::Child;
using test_support::CloseChild;
using test_support::CloseIfOpen;
using test_support::Eventually;
using test_support::FindOnPath;
using test_support::FirstRawControl;
using test_support::InRawMode;
using test_support::RandomBytes;
using test_support::ReadToEnd;
using test_support::ReadUntil;
using test_support::Shown;
using test_support::Spawn;
using test_support::SpawnOptions;
using test_support::WaitForExit;

using test_support::TempDir;
using namespace std::string_literals;

const std::regex kRunTimeError("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
const std::regex kFirstLine(" BYTELENS v\\. 1\\.1        At: \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d\r\n");
constexpr std::string_view kPrompt =
    "  Press 'PgDn' for next page 'PgUp' for previous, 'Esc' to exit Help file.";
// The input's block, as the byte source reads it.
constexpr std::size_t kBlock = kBlockSize;

// The dump without its first line, which holds the time of the run.
std::string AfterFirstLine(const std::string& dump) {
  std::smatch first;
  EXPECT_TRUE(std::regex_search(dump, first, kFirstLine, std::regex_constants::match_continuous))
      << Shown(dump.substr(0, 80));
  return dump.substr(static_cast<std::size_t>(first.length()));
}

// --- A run of the program that the test talks to while it runs ----------

// Whether the child has ended; it is left to WaitForExit to collect.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// --- Too many open files, a full standard output, a read fault -------------

// With room for one descriptor beside the three standard ones (the loader
// of the program needs it too; one that the test run left open is closed
// first), the input opens and the output's create is the open that fails:
// the report with error 4, and the output as it was.
TEST(CliFaults, TooManyOpenFilesWhenTheOutputIsCreated) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoDescriptorLimitUnderEmulator;
  struct Case {
    const char* name;
    const char* existing;  // a file already named like the output, or nullptr
    const char* why;       // the line in words' reason
  };
  const Case cases[] = {
      // The name is looked up case-blind: the folder cannot be read.
      {"a new output", nullptr, "Too many open files"},
      // Spelled as the parser leaves it, so the open itself fails.
      {"an existing output is not emptied", "OUT.TXT", "Too many open files"},
  };
  for (const Case& c : cases) {
    TempDir folder;
    test_support::WriteFile(folder.File("data.bin"), "some bytes to dump");
    if (c.existing != nullptr) test_support::WriteFile(folder.File(c.existing), "kept");
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    // A sanitizer build's leak check at the end needs descriptors too.
    options.environment = {"LC_ALL=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};
    test_support::RunResult result = test_support::Run(
        "/bin/sh", {"-c", "exec 3>&- && ulimit -n 4 && exec \"$0\" data.bin out.txt", BYTELENS_BINARY},
        options);
    std::smatch report;
    ASSERT_TRUE(std::regex_match(result.standardOutput, report, kRunTimeError))
        << c.name << ": " << Shown(result.standardOutput) << Shown(result.standardError);
    EXPECT_EQ(report[1].str(), "004") << c.name;
    EXPECT_EQ(result.exitStatus, 4) << c.name;
    // The console shows the report too, and the line in words behind it.
    EXPECT_EQ(result.standardError,
              result.standardOutput + "bytelens: cannot create out.txt: " + c.why + "\n")
        << c.name;
    if (c.existing == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(folder.File("out.txt"))) << c.name;
    } else {
      EXPECT_EQ(test_support::ReadFile(folder.File(c.existing)), "kept") << c.name;
    }
  }
}

// The header of a host path names its real folder, which takes a
// descriptor of its own: with none left (the input takes the last one) the
// run ends with the report, error 4, before any header line; it never
// shows the path as typed instead. One more descriptor, and it shows the
// real folder behind the link.
TEST(CliFaults, TheHeaderWithoutADescriptorForItsFolderEndsWithTheReport) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoDescriptorLimitUnderEmulator;
  TempDir folder;
  std::filesystem::create_directories(folder.File("h/real/sub"));
  std::filesystem::create_symlink("real/sub", folder.File("h/link"));
  test_support::WriteFile(folder.File("h/real/notes.txt"), "notes\n");
  std::string real;
  for (char c : folder.File("h/real/notes.txt"))
    real += c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  struct Case {
    int descriptors;
    bool report;
  };
  for (const Case c : {Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE(c.descriptors);
    test_support::RunOptions options;
    options.workingDirectory = folder.File("h");
    options.environment = {"LC_ALL=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};
    test_support::RunResult result =
        test_support::Run("/bin/sh",
                          {"-c",
                           "exec 3>&- && ulimit -n " + std::to_string(c.descriptors) +
                               " && exec \"$0\" link/../notes.txt /N:15",
                           test_support::BytelensBinary()},
                          options);
    if (!c.report) {
      EXPECT_EQ(result.exitStatus, 0) << Shown(result.standardError);
      EXPECT_TRUE(AfterFirstLine(result.standardOutput).starts_with("    Of file: C:" + real + "\r\n"))
          << Shown(result.standardOutput);
      continue;
    }
    std::smatch report;
    ASSERT_TRUE(std::regex_match(result.standardOutput, report, kRunTimeError))
        << Shown(result.standardOutput) << Shown(result.standardError);
    EXPECT_EQ(report[1].str(), "004");
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_EQ(result.standardError, result.standardOutput +
                                        "bytelens: cannot read the folder of link/../notes.txt: "
                                        "Too many open files\n");
  }
}

// Under a stack of 128 KiB, which cat and the usual dump tools run in,
// every kind of run ends as it does with room to spare: the dump to the
// standard output and to a file, the help, a refusal. The large buffers
// (the header's full path, the walk of a host path's links) lie in the
// modules' state. A sanitizer build's own stack frames need more.
TEST(CliFaults, ASmallStackIsEnough) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer build needs more stack than 128 KiB for its own frames";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "a sanitizer build needs more stack than 128 KiB for its own frames";
#endif
#endif
  TempDir folder;
  const std::string bytes = RandomBytes(1000, 4);
  test_support::WriteFile(folder.File("data.bin"), bytes);
  test_support::WriteFile(folder.File("k.txt"), "kept until the dump");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {"a dump to the standard output", {"data.bin", "/N:30"}, 0},
      {"a dump to a file", {"data.bin", "k.txt", "/N:30"}, 0},
      {"the help", {}, 0},
      {"a refusal", {"data.bin", "data.bin"}, 1},
  };
  // The run's output and what the file holds after it, without the
  // header's first line (the time of the run).
  auto outcome = [&folder](const std::vector<std::string>& arguments, bool smallStack, int& status) {
    std::vector<std::string> shell = {
        "-c", std::string(smallStack ? "ulimit -s 128 && " : "") + "exec \"$0\" \"$@\"",
        test_support::BytelensBinary()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    test_support::RunOptions options;
    options.workingDirectory = folder.Path();
    test_support::RunResult result = test_support::Run("/bin/sh", shell, options);
    status = result.exitStatus;
    return test_support::AfterFirstLine(result.standardOutput) + "|" + result.standardError + "|" +
           test_support::AfterFirstLine(test_support::ReadFile(folder.File("k.txt")));
  };
  for (const Case& c : cases) {
    int roomyStatus = -1;
    int smallStatus = -1;
    const std::string roomy = outcome(c.arguments, false, roomyStatus);
    const std::string small = outcome(c.arguments, true, smallStatus);
    EXPECT_EQ(roomyStatus, c.status) << c.name;
    EXPECT_EQ(smallStatus, c.status) << c.name << ": " << Shown(small);
    EXPECT_EQ(small, roomy) << c.name;
  }
  EXPECT_EQ(test_support::ReadFile(folder.File("data.bin")), bytes);
}

// The run-time error report goes to the standard output, which is the full
// device: the report is lost there, and the console (standard error) shows
// it and the line in words; the flush inside the report starts no second one.
TEST(CliFaults, FullStandardOutputEndsWith101) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir folder;
  test_support::WriteFile(folder.File("data.bin"), RandomBytes(50000, 1));
  test_support::RunOptions options;
  options.workingDirectory = folder.Path();
  test_support::RunResult result = test_support::Run(
      "/bin/sh", {"-c", "exec \"$0\" data.bin /N:99999 >/dev/full", BYTELENS_BINARY}, options);
  EXPECT_EQ(result.exitStatus, 101);
  std::smatch report;
  ASSERT_TRUE(
      std::regex_search(result.standardError, report, kRunTimeError, std::regex_constants::match_continuous))
      << Shown(result.standardError);
  EXPECT_EQ(report[1].str(), "101");
  EXPECT_EQ(report.suffix().str(), "bytelens: write error on standard output: No space left on device\n");
}

// An input whose read fails: the program's own memory read from its start,
// which no process has mapped (EIO). The first block is read at the open, so
// the report comes before anything of the dump.
TEST(CliFaults, InputThatCannotBeReadEndsWith30) {
  if (!std::filesystem::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  test_support::RunResult result = test_support::RunBytelens({"C:\\proc\\self\\mem"});
  std::smatch report;
  ASSERT_TRUE(std::regex_match(result.standardOutput, report, kRunTimeError)) << Shown(result.standardOutput);
  EXPECT_EQ(report[1].str(), "030");
  EXPECT_EQ(result.exitStatus, 30);
  EXPECT_EQ(result.standardError,
            result.standardOutput + "bytelens: read error on C:\\proc\\self\\mem: Input/output error\n")
      << "the console shows the report too, and the line in words behind it";
}

// A stream that delivers 10,000 bytes and then fails: a socket whose peer
// went away with bytes unread (the read after the bytes gives ECONNRESET,
// error 5). The bytes delivered are dumped first, their whole lines, the
// note of the repeats held back and the short last line, with no end mark;
// then the report, on the standard output behind the dump and on the
// console.
TEST(CliFaults, BytesDeliveredBeforeAReadErrorAreDumped) {
  TempDir folder;
  const std::string bytes = RandomBytes(6000, 9) + std::string(4000, '\0');
  test_support::RunOptions reference;
  reference.workingDirectory = folder.Path();
  reference.standardInput = bytes;
  reference.standardInputFromFile = true;
  std::string want = AfterFirstLine(test_support::RunBytelens({"/N:99999"}, reference).standardOutput);
  ASSERT_TRUE(
      want.ends_with(" - Above line repeated - \r\n    9991:  00  00  00  00  00  00  00  00  00  00\r\n"
                     "           NUL NUL NUL NUL NUL NUL NUL NUL NUL NUL\r\n --- EOF --- \r\n"))
      << Shown(want.substr(want.size() - 200));
  want.resize(want.size() - std::string_view(" --- EOF --- \r\n").size());

  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ASSERT_EQ(write(ends[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // A byte the peer never reads: its close resets the stream.
  ASSERT_EQ(write(ends[1], "x", 1), 1);
  ASSERT_EQ(close(ends[0]), 0);
  const std::string outputPath = folder.File("stdout");
  const std::string errorPath = folder.File("stderr");
  const std::string program = test_support::LaunchablePath(BYTELENS_BINARY);
  pid_t pid = fork();
  if (pid == 0) {
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (output < 0 || errors < 0 || dup2(ends[1], 0) != 0 || dup2(output, 1) != 1 || dup2(errors, 2) != 2 ||
        chdir(folder.Path().c_str()) != 0)
      _exit(125);
    const char* environment[] = {"LC_ALL=C.UTF-8", nullptr};
    execle(program.c_str(), program.c_str(), "/N:99999", nullptr, environment);
    _exit(127);
  }
  close(ends[1]);
  EXPECT_EQ(WaitForExit(pid), 5);
  const std::string output = test_support::ReadFile(outputPath);
  const std::string report = "Runtime error 005 at 0001:00A4.\r\n";
  EXPECT_TRUE(AfterFirstLine(output) == want + report)
      << Shown(output.substr(output.size() > 300 ? output.size() - 300 : 0));
  EXPECT_EQ(test_support::ReadFile(errorPath),
            report + "bytelens: read error on standard input: Connection reset by peer\n");
}

// --- An input that shrinks while it is read ------------------------------

// The file is cut while the program writes the dump of its first read (the
// output pipe is kept small and full, so the program cannot be ahead). The
// run goes on without a fault and ends where the reads ended, with the end
// mark behind: every byte shown is the file's byte at that position, and
// none lies beyond what the reads delivered, that is the bytes still in the
// file or those of the first read (one read takes at most 8 blocks).
TEST(CliFaults, InputThatShrinksWhileReadEndsWhereItsReadsEnd) {
  const std::size_t largestRead = kReadSize;
  const std::size_t originalSize = 12 * kBlock + 7;
  const std::string bytes = RandomBytes(originalSize, 2);
  struct Case {
    const char* name;
    std::size_t cutTo;
  };
  const Case cases[] = {
      {"cut to nothing", 0},
      {"cut within the third block, within a record", 2 * kBlock + 77},
      {"cut behind the largest first read, within a record", largestRead + 3 * kBlock + 77},
  };
  TempDir folder;
  test_support::RunOptions plain;
  plain.workingDirectory = folder.Path();

  for (const Case& c : cases) {
    test_support::WriteFile(folder.File("input.bin"), bytes);
    SpawnOptions options;
    options.workingDirectory = folder.Path();
    options.outputPipeSize = 4096;
    Child child = Spawn(BYTELENS_BINARY, {"input.bin", "/N:9999999"}, options);
    // The first byte out means the input is open and its first read made.
    // One byte only is taken: the program can then be no further ahead than
    // the pipe and its buffer hold, well within the dump of its first block.
    std::string dump(1, '\0');
    ASSERT_EQ(read(child.output, dump.data(), 1), 1) << c.name;
    ASSERT_EQ(truncate(folder.File("input.bin").c_str(), static_cast<off_t>(c.cutTo)), 0) << c.name;
    std::thread reader([&] { dump += ReadToEnd(child.output); });
    EXPECT_EQ(WaitForExit(child.pid), 0) << c.name;
    reader.join();
    EXPECT_EQ(ReadToEnd(child.errors), "") << c.name;
    CloseChild(child);

    // The last byte line tells how many bytes were shown.
    std::string rest = AfterFirstLine(dump);
    std::vector<std::string> lines = test_support::SplitLines(rest, "\r\n");
    ASSERT_GE(lines.size(), 4u) << c.name;
    EXPECT_EQ(lines.back(), " --- EOF --- ") << c.name;
    const std::string& lastByteLine = lines[lines.size() - 3];
    ASSERT_GT(lastByteLine.size(), 9u) << c.name;
    std::size_t lastPosition = std::stoul(lastByteLine.substr(0, 8));
    std::size_t shown = lastPosition - 1 + (lastByteLine.size() - 9) / 4;
    if (c.cutTo >= largestRead) {
      EXPECT_EQ(shown, c.cutTo) << c.name;
    } else {
      EXPECT_GE(shown, kBlock) << c.name << ": the first read's bytes are the file's";
      EXPECT_GE(shown, c.cutTo) << c.name;
      EXPECT_LE(shown, largestRead) << c.name;
    }

    // Byte for byte the dump of a file that holds the first bytes shown.
    test_support::WriteFile(folder.File("input.bin"), bytes.substr(0, shown));
    const std::string want =
        AfterFirstLine(test_support::RunBytelens({"input.bin", "/N:9999999"}, plain).standardOutput);
    std::size_t same = 0;
    while (same < rest.size() && same < want.size() && rest[same] == want[same]) ++same;
    EXPECT_TRUE(rest == want) << c.name << ": differs from byte " << same
                              << " of the dump on: " << Shown(rest.substr(same, 80)) << " / "
                              << Shown(want.substr(same, 80));
  }
}

// --- Ctrl-Break in the middle of a dump into a pipe -----------------------

// The program dumps what its standard input delivered, a block and a part
// of the next, and waits for more, its full lines written before the read
// waits. SIGINT there: "^C" and a line end on the console, status 255, and
// the output is exactly the dump of the full lines sent, the part line held
// back, and nothing after it.
TEST(CliFaults, InterruptDuringADumpIntoAPipeKeepsWhatWasWritten) {
  TempDir folder;
  const std::string input = RandomBytes(kBlock + 107, 3);
  const std::size_t fullLines = input.size() / 15;
  test_support::RunOptions reference;
  reference.workingDirectory = folder.Path();
  reference.standardInput = input;
  reference.standardInputFromFile = true;
  const std::string want = AfterFirstLine(
      test_support::RunBytelens({"/N:" + std::to_string(fullLines * 15)}, reference).standardOutput);

  SpawnOptions options;
  options.workingDirectory = folder.Path();
  Child child = Spawn(BYTELENS_BINARY, {"/N:99999999"}, options);
  ASSERT_EQ(write(child.input, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // The header's first line and the full lines' dump: the program has shown
  // all it can and waits in a read.
  std::string dump;
  bool shown = ReadUntil(child.output, dump, [&](const std::string& got) {
    std::size_t first = got.find("\r\n");
    return first != std::string::npos && got.size() - first - 2 >= want.size();
  });
  if (shown) kill(child.pid, SIGINT);
  int status = shown ? WaitForExit(child.pid) : (kill(child.pid, SIGKILL), WaitForExit(child.pid));
  dump += ReadToEnd(child.output);
  std::string errors = ReadToEnd(child.errors);
  CloseChild(child);
  ASSERT_TRUE(shown) << "only " << dump.size() << " bytes came out before the program waited";

  EXPECT_EQ(status, 255);
  EXPECT_EQ(errors, "^C\r\n");
  EXPECT_TRUE(AfterFirstLine(dump) == want) << "got " << dump.size() << " bytes, the full lines' dump has "
                                            << want.size() << " after its first line";
}

// --- The terminal -----------------------------------------------------------

// The attributes in force at a text in tmux's capture with escapes, which
// writes a change of attributes where it happens: "" when they are the
// terminal's defaults.
std::string AttributesAt(const std::vector<std::string>& rows, std::string_view text) {
  std::string foreground;
  std::string others;
  const std::regex sgr("\x1b\\[([0-9;]*)m");
  for (const std::string& row : rows) {
    std::size_t found = row.find(text);
    for (std::sregex_iterator match(row.begin(), row.end(), sgr), end; match != end; ++match) {
      if (found != std::string::npos && static_cast<std::size_t>(match->position()) > found) break;
      for (const std::string& code : test_support::SplitLines((*match)[1].str() + ";", ";")) {
        if (code.empty() || code == "0") {
          foreground.clear();
          others.clear();
        } else if (code == "39") {
          foreground.clear();
        } else if (code.size() == 2 && (code[0] == '3' || code[0] == '9')) {
          foreground = code;
        } else {
          others += code + ";";
        }
      }
    }
    if (found != std::string::npos) return foreground + (foreground.empty() ? "" : ";") + others;
  }
  ADD_FAILURE() << "the text " << text << " is not on the screen";
  return "?";
}

// SIGTERM and SIGHUP while the pager of the real program waits for a key:
// the program dies by the signal, and the terminal's modes and attributes
// are as they were before it ran.
TEST(CliFaults, TerminationWhileThePagerWaitsRestoresTheTerminal) {
  if (test_support::UnderEmulator()) GTEST_SKIP() << test_support::kNoTmuxUnderEmulator;
  std::string tmux = FindOnPath("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  for (int signalNumber : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGHUP");
    TempDir folder;
    std::string script = "cd " + folder.Path() + "\n" + "stty -g > before\n" +
                         "sh -c 'echo $$ > pid.tmp && mv pid.tmp pid && exec \"$0\"' '" + BYTELENS_BINARY +
                         "'\n" + "echo $? > status.tmp && mv status.tmp status\n" + "stty -g > after\n" +
                         "printf AFTER\n" + "exec sleep 600\n";
    test_support::WriteFile(folder.File("run.sh"), script);
    test_support::TmuxSession server(tmux, folder, signalNumber == SIGTERM ? "faults-term" : "faults-hup");
    test_support::RunResult started = server.Run(
        {"new-session", "-d", "-s", server.Name(), "-x", "80", "-y", "25", "sh " + folder.File("run.sh")});
    ASSERT_EQ(started.exitStatus, 0) << started.standardError;
    ASSERT_TRUE(Eventually([&] {
      std::vector<std::string> screen = server.Screen();
      return screen.size() >= 25 && screen[24].starts_with(kPrompt) && server.KeyAwaited();
    })) << "the pager never waited for a key";

    pid_t pid = std::stoi(test_support::ReadFile(folder.File("pid")));
    ASSERT_EQ(kill(pid, signalNumber), 0);
    ASSERT_TRUE(Eventually([&] { return !test_support::ReadFile(folder.File("after")).empty(); }))
        << "the program did not end";
    EXPECT_EQ(test_support::ReadFile(folder.File("status")), std::to_string(128 + signalNumber) + "\n");
    EXPECT_EQ(test_support::ReadFile(folder.File("after")), test_support::ReadFile(folder.File("before")));
    ASSERT_TRUE(Eventually([&] {
      for (const std::string& row : server.Screen())
        if (row.find("AFTER") != std::string::npos) return true;
      return false;
    }));
    EXPECT_EQ(AttributesAt(server.Screen(true), "AFTER"), "") << "text behind the program keeps its colour";
  }
}

int Count(std::string_view text, std::string_view part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// The program in a folder of its own, so that its name and its help file can
// be chosen.
std::string CopyOfProgram(const TempDir& folder, const std::string& name) {
  std::string copy = folder.File(name);
  std::filesystem::copy_file(BYTELENS_BINARY, copy);
  return copy;
}

// A help file full of control codes, escape sequences (some the console
// itself uses), and bytes that are no UTF-8: the page shows each as a glyph.
TEST(CliFaults, HostileHelpFileReachesTheTerminalAsGlyphs) {
  TempDir folder;
  std::string program = CopyOfProgram(folder, "bytelens");
  const std::string help =
      "esc:\x1b[31mred\x1b]0;title\x07|\x1b[2J|\x1b[5;5H|\x1b[6n|\x1b"
      "c|\x1b[?1049h|\x1bP+q\x1b\\|\r\n"
      "csi8:\x9b"
      "2J del:\x7f tab:\t vt:\x0b ff:\x0c so:\x0e nul:\0|\r\n"
      "bad:\xc3\x28 \xe2\x82 \xff\xfe \xed\xa0\x80 \xf8\x88\x80\x80\x80 c1:\xc2\x9b\xc2\x85 rlo:\xe2\x80\xae "
      "ok:\xc3\xa9\r\n"
      "lf:a\nb \x02high\x02\r\n"s;
  test_support::WriteFile(folder.File("bytelens.hlp"), help);

  SpawnOptions options;
  options.terminal = true;
  Child child = Spawn(program, {}, options);
  std::string written;
  bool prompted = ReadUntil(child.errors, written, [](const std::string& got) {
    return got.find("to exit Help file.") != std::string::npos;
  });
  bool raw = prompted && Eventually([&] { return InRawMode(child.errors); });
  if (raw) {
    EXPECT_EQ(write(child.errors, "\x1b", 1), 1);
  }
  ReadUntil(child.errors, written, [&](const std::string&) { return Ended(child.pid); });
  written += ReadToEnd(child.errors);
  int status = raw ? WaitForExit(child.pid) : (kill(child.pid, SIGKILL), WaitForExit(child.pid));
  std::string output = ReadToEnd(child.output);
  CloseIfOpen(child.output);
  CloseIfOpen(child.errors);
  ASSERT_TRUE(raw) << "the pager never waited for a key: " << Shown(written);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "");
  EXPECT_EQ(FirstRawControl(written, true), "");
  // One page: one clear screen, whatever the file says.
  EXPECT_EQ(Count(written, "\x1b[2J"), 1) << Shown(written);
  for (std::string_view glyphs :
       {"esc:\u2190[31mred\u2190]0;title\a|\u2190[2J|\u2190[5;5H|\u2190[6n|\u2190c|"
        "\u2190[?1049h|\u2190P+q\u2190\\|",
        "csi8:\u00a22J del:\u2302 tab:\u25cb vt:\u2642 ff:\u2640 so:\u266b nul: |", "c1:?? rlo:? ok:\u00e9"})
    EXPECT_NE(written.find(glyphs), std::string::npos)
        << "missing " << Shown(glyphs) << " in " << Shown(written);
}

// Typed words hold no codes up to 32 (those separate words) but DEL, C1
// codes, broken and harmful UTF-8 all reach the message that repeats them,
// and the program's own name reaches the message for a missing help file:
// all of it reaches the terminal as glyphs (a bell in the name too: only
// the help file's lines act), in a UTF-8 locale and in the C locale, whose
// ASCII has no character above 127.
TEST(CliFaults, HostileWordsAndNamesReachTheTerminalAsGlyphs) {
  struct Case {
    const char* name;
    const char* locale;
    std::string programName;
    std::vector<std::string> arguments;
    std::string keys;   // typed once the program waits for a key
    std::string shown;  // a part of what the terminal must show
  };
  const std::string word =
      "a\x7f"
      "b\x9b"
      "2J\xc2\x9b"
      "c\xe2\x80\xae"
      "d\xc3\x28\xff";
  const Case cases[] = {
      {"a typed word, UTF-8",
       "C.UTF-8",
       "bytelens",
       {word},
       "",
       "Parameters: File not known, parameter: a\u2302b\u00a22J?c?d\u251c(\u00a0\r\n"},
      {"a typed word, single-byte",
       "C",
       "bytelens",
       {word},
       "",
       "Parameters: File not known, parameter: a?b?2J??c???d?(?\r\n"},
      {"the program's name, UTF-8",
       "C.UTF-8",
       "by\x1b]0;x\x07te\x9b"
       "2J",
       {},
       "\r",
       "No help available for command BY\u2190]0;X\u2022TE\u00a22J. Press <RETURN>\r\n"},
      {"the program's name, single-byte",
       "C",
       "by\x1b]0;x\x07te\x9b"
       "2J",
       {},
       "\r",
       "No help available for command BY?]0;X?TE?2J. Press <RETURN>\r\n"},
  };
  for (const Case& c : cases) {
    TempDir folder;
    std::string program = CopyOfProgram(folder, c.programName);
    SpawnOptions options;
    options.terminal = true;
    options.workingDirectory = folder.Path();
    options.environment = {std::string("LC_ALL=") + c.locale};
    Child child = Spawn(program, c.arguments, options);
    std::string written;
    bool raw = true;
    if (!c.keys.empty()) {
      raw = ReadUntil(child.errors, written,
                      [](const std::string& got) { return got.find("<RETURN>") != std::string::npos; }) &&
            Eventually([&] { return InRawMode(child.errors); });
      if (raw) {
        EXPECT_EQ(write(child.errors, c.keys.data(), c.keys.size()), static_cast<ssize_t>(c.keys.size()));
      }
    }
    ReadUntil(child.errors, written, [&](const std::string&) { return Ended(child.pid); });
    written += ReadToEnd(child.errors);
    int status = raw ? WaitForExit(child.pid) : (kill(child.pid, SIGKILL), WaitForExit(child.pid));
    CloseIfOpen(child.output);
    CloseIfOpen(child.errors);
    ASSERT_TRUE(raw) << c.name << ": never waited for Enter: " << Shown(written);

    EXPECT_EQ(status, c.arguments.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(FirstRawControl(written, std::string_view(c.locale) == "C.UTF-8"), "") << c.name;
    EXPECT_NE(written.find(c.shown), std::string::npos) << c.name << ": " << Shown(written);
  }
}

}  // namespace
