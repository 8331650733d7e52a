// SPDX-License-Identifier: MIT
// Environment queries on synthetic blocks, the block built from a process
// environment, and file existence under both open modes.
#include "nls/environment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/system_calls.h"
#include "platform/files/files.h"
#include "platform/process/environment_block.h"
#include "program_end.h"
#include "system_call_faults.h"
#include "test_support.h"

namespace {

// The bytes of a literal, zero bytes included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// A block from its strings, each ended by a zero byte, then the end mark,
// the count word and the program path.
std::string Block(std::initializer_list<std::string> strings, std::string path = "C:\\PROG.EXE",
                  std::string count = Bytes("\x01\x00")) {
  std::string bytes;
  for (const std::string& text : strings) {
    bytes += text;
    bytes += '\0';
  }
  if (strings.size() == 0) bytes += '\0';  // the one empty string
  bytes += '\0';
  bytes += count;
  bytes += path;
  bytes += '\0';
  return bytes;
}

void UseBlock(const std::string& bytes) {
  platform::UseEnvironmentBlock({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

CountedString<255> Text(std::string_view text) { return CountedString<255>(text); }

TEST(EnvironmentStrings, CountAndIndex) {
  UseBlock(Block({"X=1", "PATH=C:\\BIN"}));
  EXPECT_EQ(EnvCount(), 2);
  EXPECT_EQ(EnvString(1), "X=1");
  EXPECT_EQ(EnvString(2), "PATH=C:\\BIN");
  for (std::int16_t outside : {0, -1, 3, 32767, -32768})
    EXPECT_EQ(EnvString(outside).Length(), 0) << "index " << outside;
  EXPECT_EQ(ProgramPath(), "C:\\PROG.EXE");
}

TEST(EnvironmentStrings, BlockThatStartsWithTwoZeroBytes) {
  UseBlock(
      Bytes("\0\0\x01\x00"
            "C:\\P.EXE\0"));
  EXPECT_EQ(EnvCount(), 1);
  EXPECT_EQ(EnvString(1).Length(), 0);
  EXPECT_EQ(GetEnvValue(Text("PATH")).Length(), 0);
  EXPECT_EQ(GetEnvValue(Text("")).Length(), 0);
  EXPECT_EQ(ProgramPath(), "C:\\P.EXE");
}

TEST(EnvironmentStrings, CountWordIsNotExamined) {
  for (std::string count : {Bytes("\x00\x00"), Bytes("\x07\x09"), Bytes("\xFF\xFF")}) {
    UseBlock(Block({"A=1", "B=2"}, "C:\\TOOLS\\X.", count));
    EXPECT_EQ(EnvCount(), 2);
    EXPECT_EQ(ProgramPath(), "C:\\TOOLS\\X.");
  }
}

TEST(EnvironmentStrings, LongStringsKeepTheirFirst255Characters) {
  std::string longString = "LONG=" + std::string(295, 'x');
  UseBlock(Block({longString, "NEXT=1"}, std::string(300, 'P')));
  EXPECT_EQ(EnvCount(), 2);
  EXPECT_EQ(EnvString(1), longString.substr(0, 255));
  EXPECT_EQ(EnvString(2), "NEXT=1");
  EXPECT_EQ(GetEnvValue(Text("long")), std::string(250, 'x'));
  EXPECT_EQ(ProgramPath(), std::string(255, 'P'));
}

TEST(EnvironmentStrings, BlockWithoutTerminatorsEndsAtItsSize) {
  UseBlock("ABC");
  EXPECT_EQ(EnvCount(), 1);
  EXPECT_EQ(EnvString(1), "ABC");
  EXPECT_EQ(ProgramPath().Length(), 0);
}

TEST(EnvironmentValues, FirstStringThatBeginsWithTheUpperCasedName) {
  struct Case {
    const char* name;
    std::vector<std::string> strings;
    const char* asked;
    const char* want;
  };
  const Case cases[] = {
      {"upper-cased name", {"HELPDIR=C:\\HELP"}, "HelpDir", "C:\\HELP"},
      {"strings are not upper-cased", {"helpdir=C:\\HELP"}, "HelpDir", ""},
      {"prefix test, longer name first", {"HELPDIRX=A", "HELPDIR=B"}, "HelpDir", "A"},
      {"prefix test, exact name first", {"HELPDIR=B", "HELPDIRX=A"}, "HelpDir", "B"},
      {"name with equals sign", {"PATHEXT=X"}, "PATH=", ""},
      {"name with equals sign, later", {"PATHEXT=X", "PATH=Y"}, "PATH=", "Y"},
      {"value holding equals signs", {"A=B=C"}, "A", "B=C"},
      {"empty name", {"FIRST=1", "B=2"}, "", "1"},
      {"string without equals sign", {"NOEQUALS"}, "NO", "NOEQUALS"},
      {"equals sign last", {"EMPTY="}, "EMPTY", ""},
      {"missing variable", {"A=1", "B=2"}, "C", ""},
      {"name longer than the string", {"AB=1"}, "ABCDEF", ""},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (const std::string& text : c.strings) bytes += text + '\0';
    bytes += Bytes(
        "\0\x01\x00"
        "C:\\P.\0");
    UseBlock(bytes);
    EXPECT_EQ(GetEnvValue(Text(c.asked)), c.want) << c.name;
  }
}

// Among many strings: the first that begins with the name, within the
// strings that the 16-bit count takes in (EnvCount stops at 32,767).
TEST(EnvironmentValues, FirstMatchAmongManyStringsWithinTheCount) {
  struct Case {
    const char* name;
    int strings;                                   // V1=x, V2=x, ... in front of and around the matches
    std::vector<std::pair<int, std::string>> put;  // string number, its text
    std::string asked;
    const char* want;
  };
  const Case cases[] = {
      {"the last of 30,000", 30000, {{30000, "HELPDIR=LAST"}}, "HelpDir", "LAST"},
      {"the first of two", 30000, {{12345, "HELPDIR=FIRST"}, {29999, "HELPDIR=SECOND"}}, "HelpDir", "FIRST"},
      {"a longer name before the exact one", 30000, {{2, "HELPDIRX=A"}, {3, "HELPDIR=B"}}, "HelpDir", "A"},
      {"the last string the count takes in", 32767, {{32767, "HELPDIR=IN"}}, "HelpDir", "IN"},
      {"a string past the count", 32768, {{32768, "HELPDIR=OUT"}}, "HelpDir", ""},
      {"past the count after one within",
       32768,
       {{32767, "HELPDIR=IN"}, {32768, "HELPDIR=OUT"}},
       "HelpDir",
       "IN"},
      {"a name with a zero byte matches no string", 3, {{2, "A"}}, std::string("A\0", 2), ""},
      {"missing among 30,000", 30000, {}, "HelpDir", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> strings;
    for (int i = 1; i <= c.strings; ++i) strings.push_back("V" + std::to_string(i) + "=x");
    for (const auto& [number, text] : c.put) strings[static_cast<std::size_t>(number - 1)] = text;
    std::string bytes;
    for (const std::string& text : strings) bytes += text + '\0';
    bytes += Bytes(
        "\0\x01\x00"
        "C:\\P.\0");
    UseBlock(bytes);
    EXPECT_EQ(EnvCount(), static_cast<std::int16_t>(std::min(c.strings, 32767))) << c.name;
    EXPECT_EQ(GetEnvValue(Text(c.asked)), c.want) << c.name;
  }
}

TEST(EnvironmentBlock, BuiltFromTheProcessEnvironmentInItsOrder) {
  char first[] = "zeta=last letter";
  char empty[] = "";
  char second[] = "HelpDir=C:\\HELP\\";
  char* environment[] = {first, empty, second, nullptr};
  platform::BuildEnvironmentBlock(environment);

  EXPECT_EQ(EnvCount(), 2);
  EXPECT_EQ(EnvString(1), "zeta=last letter");
  EXPECT_EQ(EnvString(2), "HelpDir=C:\\HELP\\");
  // Only the name asked for is upper-cased.
  EXPECT_EQ(GetEnvValue(Text("HelpDir")).Length(), 0);

  // The running executable as a full upper-case DOS path.
  char host[PATH_MAX];
  ssize_t got = readlink("/proc/self/exe", host, sizeof host);
  ASSERT_GT(got, 0);
  std::string expected = "C:";
  for (char character : std::string(host, static_cast<std::size_t>(got))) {
    if (character == '/') character = '\\';
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 32);
    expected += character;
  }
  std::string name = expected.substr(expected.rfind('\\') + 1);
  if (name.find('.') == std::string::npos) expected += '.';
  EXPECT_EQ(ProgramPath(), expected.substr(0, 255));

  std::span<const std::uint8_t> block = platform::EnvironmentBlock();
  std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());
  std::string strings = Bytes("zeta=last letter\0HelpDir=C:\\HELP\\\0\0\x01\x00");
  EXPECT_EQ(bytes.substr(0, strings.size()), strings);
  EXPECT_EQ(bytes.back(), '\0');
}

// The host has no 32 KiB limit: a variable is found however much of the
// environment stands before it.
TEST(EnvironmentBlock, HoldsTheWholeEnvironment) {
  struct Case {
    const char* name;
    std::size_t variables;  // standing before HELPDIR
    std::size_t length;     // of each
  } cases[] = {
      {"33,000 bytes of small variables", 1100, 30},
      {"one 128 KiB variable", 1, 128 * 1024},
  };
  for (const Case& c : cases) {
    std::vector<std::string> strings;
    for (std::size_t i = 0; i < c.variables; ++i) {
      std::string name = "V" + std::to_string(i) + "=";
      strings.push_back(name + std::string(c.length - name.size(), 'x'));
    }
    strings.push_back("HELPDIR=C:\\HELP\\");
    std::vector<char*> environment;
    for (std::string& text : strings) environment.push_back(text.data());
    environment.push_back(nullptr);
    platform::BuildEnvironmentBlock(environment.data());

    EXPECT_EQ(EnvCount(), static_cast<std::int16_t>(c.variables + 1)) << c.name;
    EXPECT_EQ(GetEnvValue(Text("HELPDIR")), "C:\\HELP\\") << c.name;
    EXPECT_EQ(ProgramPath().At(1), 'C') << c.name;
  }
  char* nothing[] = {nullptr};
  platform::BuildEnvironmentBlock(nothing);
}

TEST(EnvironmentBlock, EmptyEnvironmentIsOneEmptyString) {
  char* nothing[] = {nullptr};
  platform::BuildEnvironmentBlock(nothing);
  EXPECT_EQ(EnvCount(), 1);
  EXPECT_EQ(EnvString(1).Length(), 0);
  EXPECT_EQ(GetEnvValue(Text("")).Length(), 0);
  EXPECT_EQ(ProgramPath().At(1), 'C');
  platform::BuildEnvironmentBlock(nullptr);
  EXPECT_EQ(EnvCount(), 1);
}

// Files in a temporary folder, named the DOS way; the open mode is put back.
struct FileQueries : ::testing::Test {
  void SetUp() override {
    savedMode = platform::FileOpenMode();
    test_support::WriteFile(folder.File("Data.Bin"), "data");
    test_support::WriteFile(folder.File("ro.bin"), "read only");
    chmod(folder.File("ro.bin").c_str(), 0444);
    std::filesystem::create_directory(folder.File("folder"));
  }
  void TearDown() override { platform::SetFileOpenMode(savedMode); }

  std::string Dos(std::string_view name) const { return folder.DosPath() + std::string(name); }

  test_support::TempDir folder;
  std::uint8_t savedMode = platform::kOpenReadWrite;
};

TEST_F(FileQueries, ExistsUnderTheOpenModeInForce) {
  // A name whose first 79 characters name an existing file, and a name of
  // 85 characters that names one: names count whole.
  std::string prefix = Dos("");
  ASSERT_LT(prefix.size(), 70u);
  std::string longName(79 - prefix.size() - 4, 'L');
  test_support::WriteFile(folder.File(longName + ".bin"), "x");
  std::string name85(85 - prefix.size() - 4, 'M');
  test_support::WriteFile(folder.File(name85 + ".bin"), "x");

  struct Case {
    const char* name;
    std::string dosName;
    std::uint8_t mode;
    bool want;
  };
  const Case cases[] = {
      {"empty name, read-only", "", platform::kOpenReadOnly, true},
      {"empty name, read and write", "", platform::kOpenReadWrite, true},
      {"upper-cased name of a mixed-case file", Dos("DATA.BIN"), platform::kOpenReadWrite, true},
      {"name as the host spells it", Dos("Data.Bin"), platform::kOpenReadOnly, true},
      {"missing file", Dos("NOPE.BIN"), platform::kOpenReadOnly, false},
      {"directory", Dos("FOLDER"), platform::kOpenReadOnly, false},
      {"directory, read and write", Dos("FOLDER"), platform::kOpenReadWrite, false},
      {"file in a missing folder", Dos("MISSING\\DATA.BIN"), platform::kOpenReadOnly, false},
      {"read-only file, read-only", Dos("RO.BIN"), platform::kOpenReadOnly, true},
      {"read-only file, read and write", Dos("RO.BIN"), platform::kOpenReadWrite, false},
      {"the whole name counts, not its first 79 characters", Dos(longName + ".BINARY"),
       platform::kOpenReadOnly, false},
      {"a name of 85 characters", Dos(name85 + ".BIN"), platform::kOpenReadOnly, true},
  };
  for (const Case& c : cases) {
    platform::SetFileOpenMode(c.mode);
    EXPECT_EQ(FileExists(Text(c.dosName)), c.want) << c.name;
    // A failed open leaves nothing behind: the mode stands and the next
    // question is answered afresh.
    EXPECT_EQ(platform::FileOpenMode(), c.mode) << c.name;
    EXPECT_TRUE(FileExists(Text(Dos("DATA.BIN")))) << c.name;
  }
}

}  // namespace

namespace {

// Runs a step that must never wait on a FIFO. Should it wait anyway (an open
// for reading with no writer), an open for reading and writing from here
// lets it go on, and the step counts as one that waited.
bool WaitedOnFifo(const std::string& fifo, const std::function<void()>& step) {
  std::atomic<bool> done{false};
  std::atomic<bool> waited{false};
  std::thread guard([&] {
    while (!test_support::Eventually([&] { return done.load(); })) {
      waited = true;
      int release = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (release >= 0) close(release);
    }
  });
  step();
  done = true;
  guard.join();
  return waited;
}

TEST_F(FileQueries, FifoAndSocketAreAnsweredWithoutAnOpen) {
  ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0666), 0);
  ASSERT_EQ(mkfifo(folder.File("ro.pipe").c_str(), 0444), 0);
  int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = folder.File("sock");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    const char* name;
    std::string dosName;
    std::uint8_t mode;
    bool want;
  };
  const Case cases[] = {
      {"FIFO without a writer, read-only", Dos("PIPE"), platform::kOpenReadOnly, true},
      {"FIFO without a writer, read and write", Dos("PIPE"), platform::kOpenReadWrite, true},
      {"read-only FIFO, read and write", Dos("RO.PIPE"), platform::kOpenReadWrite, false},
      {"socket, read-only", Dos("SOCK"), platform::kOpenReadOnly, false},
      {"socket, read and write", Dos("SOCK"), platform::kOpenReadWrite, false},
  };
  for (const Case& c : cases) {
    platform::SetFileOpenMode(c.mode);
    bool exists = !c.want;
    EXPECT_FALSE(WaitedOnFifo(folder.File("pipe"), [&] { exists = FileExists(Text(c.dosName)); })) << c.name;
    EXPECT_EQ(exists, c.want) << c.name;
  }
  close(listening);
}

// The opens of a path that the seam recorded.
std::vector<faults::Opened> OpensOf(const std::string& hostPath) {
  std::vector<faults::Opened> opens;
  for (const faults::Opened& opened : faults::state.opens)
    if (opened.path.ends_with(hostPath.substr(hostPath.rfind('/')))) opens.push_back(opened);
  return opens;
}

// The existence test never opens a FIFO, not even without waiting: such an
// open releases a writer waiting in its own open, whose bytes can then be
// lost before the input's open, which waits for ever. Nor does the input's
// open of it come before the test is over.
TEST_F(FileQueries, TheExistenceTestNeverOpensAFifo) {
  ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0666), 0);
  for (std::uint8_t mode : {platform::kOpenReadOnly, platform::kOpenReadWrite}) {
    SCOPED_TRACE(static_cast<int>(mode));
    platform::SetFileOpenMode(mode);
    platform::DosName pipe(Dos("PIPE"));
    FileExistence found;
    {
      faults::Installed recorded({});
      found = CheckFileExists(pipe);
    }
    EXPECT_TRUE(found.exists);
    EXPECT_FALSE(found.kept.Held()) << "nothing is kept open for the input";
    EXPECT_EQ(OpensOf(folder.File("pipe")).size(), 0u);
  }
}

// A device is opened once: the existence test's open, made without waiting
// (a serial line waits for its carrier), is the input's, blocking again.
TEST_F(FileQueries, ADeviceIsOpenedOnceByTheExistenceTestForTheInput) {
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  struct Case {
    const char* dosName;
    const char* hostPath;
  };
  const Case cases[] = {{"C:\\DEV\\ZERO", "/dev/zero"}, {"C:\\dev\\null", "/dev/null"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosName);
    platform::DosName device(c.dosName);
    platform::OpenResult opened;
    std::vector<faults::Opened> opens;
    {
      faults::Installed recorded({});
      FileExistence found = CheckFileExists(device);
      ASSERT_TRUE(found.exists);
      opened = platform::OpenExistingFile(device, platform::kOpenReadOnly, std::move(found.kept));
      opens = OpensOf(c.hostPath);
    }
    ASSERT_EQ(opened.error, platform::kNoError);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_NE(opens[0].flags & O_NONBLOCK, 0) << "the existence test never waits";
    int flags = fcntl(opened.file.descriptor, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "the input reads as a blocking file";
    char bytes[4] = {1, 1, 1, 1};
    platform::ReadResult read = platform::ReadFile(opened.file, bytes, sizeof bytes);
    EXPECT_EQ(read.error, platform::kNoError);
    platform::CloseFile(opened.file);
  }
}

// A writer waits in its open for a reader; the existence test must leave it
// waiting, so the input's open meets it and reads its bytes.
// The existence test's open is the input's: the file is looked up and
// opened once, handed on in the name, and the input is the very file the
// test found, even when the name is taken away in between. Another name, or
// another access, opens afresh; a name no one will open keeps nothing open.
TEST_F(FileQueries, TheExistenceTestsOpenIsTheInputs) {
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  test_support::WriteFile(folder.File("found.bin"), "found");
  platform::DosName found(Dos("FOUND.BIN"));
  FileExistence foundTest = CheckFileExists(found);
  ASSERT_TRUE(foundTest.exists);
  EXPECT_TRUE(foundTest.kept.Held());
  test_support::WriteFile(folder.File("other.bin"), "other");
  ASSERT_EQ(std::filesystem::remove(folder.File("found.bin")), true);
  test_support::WriteFile(folder.File("found.bin"), "replaced");

  // Another value of the same text has nothing in it: no cache by text.
  char bytes[16];
  platform::OpenResult opened = platform::OpenExistingFile(Dos("FOUND.BIN"), platform::kOpenReadOnly);
  ASSERT_EQ(opened.error, platform::kNoError);
  platform::ReadResult read = platform::ReadFile(opened.file, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read.bytes)), "replaced");
  platform::CloseFile(opened.file);

  opened = platform::OpenExistingFile(found, platform::kOpenReadOnly, std::move(foundTest.kept));
  ASSERT_EQ(opened.error, platform::kNoError);
  read = platform::ReadFile(opened.file, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read.bytes)), "found");
  platform::CloseFile(opened.file);

  // Taken once: the next open looks the name up again.
  EXPECT_FALSE(foundTest.kept.Held());
  opened = platform::OpenExistingFile(found, platform::kOpenReadOnly, std::move(foundTest.kept));
  ASSERT_EQ(opened.error, platform::kNoError);
  read = platform::ReadFile(opened.file, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read.bytes)), "replaced");
  platform::CloseFile(opened.file);

  // Kept for its access only.
  platform::DosName other(Dos("OTHER.BIN"));
  FileExistence otherTest = CheckFileExists(other);
  ASSERT_TRUE(otherTest.exists);
  int keptOther = otherTest.kept.descriptor;
  ASSERT_EQ(std::filesystem::remove(folder.File("other.bin")), true);
  test_support::WriteFile(folder.File("other.bin"), "rewritten");
  opened = platform::OpenExistingFile(other, platform::kOpenReadWrite, std::move(otherTest.kept));
  ASSERT_EQ(opened.error, platform::kNoError);
  EXPECT_FALSE(otherTest.kept.Held());
  // The one of the other access was closed, not left open.
  EXPECT_TRUE(opened.file.descriptor == keptOther || fcntl(keptOther, F_GETFD) < 0);
  read = platform::ReadFile(opened.file, bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read.bytes)), "rewritten");
  platform::CloseFile(opened.file);

  // The text alone: asked, closed again.
  int before = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(before);
  ASSERT_TRUE(FileExists(Text(Dos("OTHER.BIN"))));
  int after = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(after);
  EXPECT_EQ(after, before);
}

// A name is a plain value: the file its existence test opened has one
// owner, so a stale copy of the name, tested again and dropped, never
// closes the input under its reader (a file opened next would take its
// number, and the reads its bytes).
TEST_F(FileQueries, AStaleCopyOfANameNeverClosesTheInput) {
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  test_support::WriteFile(folder.File("input.bin"), "input bytes");
  test_support::WriteFile(folder.File("other.bin"), "other");
  platform::DosName name(Dos("INPUT.BIN"));
  FileExistence found = CheckFileExists(name);
  ASSERT_TRUE(found.exists);
  platform::OpenResult opened;
  {
    platform::DosName copy = name;
    opened = platform::OpenExistingFile(name, platform::kOpenReadOnly, std::move(found.kept));
    ASSERT_EQ(opened.error, platform::kNoError);
    ASSERT_EQ(std::filesystem::remove(folder.File("input.bin")), true);
    EXPECT_FALSE(FileExists(copy));
  }
  int other = open(folder.File("other.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  char bytes[16];
  platform::ReadResult read = platform::ReadFile(opened.file, bytes, sizeof bytes);
  EXPECT_EQ(read.error, platform::kNoError);
  EXPECT_EQ(std::string(bytes, static_cast<std::size_t>(read.bytes)), "input bytes");
  EXPECT_EQ(platform::CloseFile(opened.file).error, platform::kNoError);
  close(other);
}

// Without a descriptor to spare the test has no answer: the run ends
// through the report (4), never with "no" for a file that is there. (In a
// child: the limit is the process's.)
TEST_F(FileQueries, WantOfDescriptorsEndsThroughTheReport) {
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  const std::string name = Dos("DATA.BIN");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int lowest = open("/dev/null", O_RDONLY);
    close(lowest);
    rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(90);
    platform::DosName data(name);
    test_support::ProgramRun run = test_support::RunProgramPiece([&data] { FileExists(data); });
    _exit(run.ended ? run.status : 91);
  }
  EXPECT_EQ(test_support::ExitStatusOf(test_support::WaitForChild(child)), 4);
}

// Nor without memory: 8, through the report.
int OpenWithoutMemory(int, const char*, int, mode_t) {
  errno = ENOMEM;
  return -1;
}

TEST_F(FileQueries, WantOfMemoryEndsThroughTheReport) {
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  platform::DosName data(Dos("DATA.BIN"));
  platform::SystemCalls calls = platform::HostSystemCalls();
  calls.openat = OpenWithoutMemory;
  platform::UseSystemCalls(&calls);
  test_support::ProgramRun run = test_support::RunProgramPiece([&data] { FileExists(data); });
  platform::UseSystemCalls(nullptr);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.status, 8);
}

TEST_F(FileQueries, FifoWritersBytesReachTheInputsOpen) {
  const std::string fifo = folder.File("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  std::thread writer([&] {
    int descriptor = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0) return;
    EXPECT_EQ(write(descriptor, "data", 4), 4);
    close(descriptor);
  });
  platform::SetFileOpenMode(platform::kOpenReadOnly);
  std::string bytes;
  bool waited = WaitedOnFifo(fifo, [&] {
    ASSERT_TRUE(FileExists(Text(Dos("PIPE"))));
    platform::OpenResult opened = platform::OpenExistingFile(Dos("PIPE"), platform::kOpenReadOnly);
    ASSERT_EQ(opened.error, platform::kNoError);
    char chunk[16];
    for (;;) {
      platform::ReadResult read = platform::ReadFile(opened.file, chunk, sizeof chunk);
      if (read.bytes <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(read.bytes));
    }
    platform::CloseFile(opened.file);
  });
  // A writer still waiting (the bytes were lost) is let go.
  int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) close(release);
  EXPECT_FALSE(waited);
  EXPECT_EQ(bytes, "data");
}

}  // namespace
