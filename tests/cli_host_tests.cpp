// SPDX-License-Identifier: MIT
// The program as a Linux user meets it: host paths typed the shell's way,
// the messages that show them converted, and --help and --version.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::regex kRunTimeError("Runtime error (\\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
const std::regex kFirstLine(" BYTELENS v\\. 1\\.1        At: \\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d\r\n");

// sub/x.bin holds these 20 bytes.
constexpr const char* kData = "ABCDEFGHIJKLMNOPQRST";
constexpr const char* kHex1 = "       1:  41  42  43  44  45  46  47  48  49  4A  4B  4C  4D  4E  4F\r\n";
constexpr const char* kNames1 = "           A   B   C   D   E   F   G   H   I   J   K   L   M   N   O  \r\n";
constexpr const char* kHex16 = "      16:  50  51  52  53  54\r\n";
constexpr const char* kNames16 = "           P   Q   R   S   T  \r\n";
constexpr const char* kEnd = " --- EOF --- \r\n";

// A fresh folder with sub/x.bin, x.bin and an empty out/; each run starts in it.
class HostCommandLines : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_.File("sub"));
    std::filesystem::create_directories(folder_.File("out"));
    test_support::WriteFile(folder_.File("sub/x.bin"), kData);
    test_support::WriteFile(folder_.File("x.bin"), kData);
  }

  test_support::RunResult Run(const std::vector<std::string>& arguments) const {
    test_support::RunOptions options;
    options.workingDirectory = folder_.Path();
    return test_support::RunBytelens(arguments, options);
  }

  // The dump from the header's second line on; empty when the first line is
  // not the header's.
  static std::string AfterHeader(const std::string& dump) {
    std::smatch first;
    if (!std::regex_search(dump, first, kFirstLine, std::regex_constants::match_continuous)) return {};
    return dump.substr(static_cast<std::size_t>(first.length()));
  }

  test_support::TempDir folder_;
};

TEST_F(HostCommandLines, HostPathsAreDumped) {
  struct Case {
    std::vector<std::string> arguments;
    std::string name;    // in the header, behind the folder's DOS path
    std::string lines;   // the dump behind the header
    const char* output;  // the file the dump goes to; nullptr: standard output
  };
  const std::string first = std::string(kHex1) + kNames1;
  const std::string all = first + kHex16 + kNames16 + kEnd;
  const Case cases[] = {
      {{"sub/x.bin", "/N:15"}, "SUB\\X.BIN", first, nullptr},
      {{"./sub/x.bin"}, "SUB\\X.BIN", all, nullptr},
      {{"sub/x.bin/N:15"}, "SUB\\X.BIN", first, nullptr},
      {{folder_.File("sub/x.bin")}, "SUB\\X.BIN", all, nullptr},
      {{"/N:30", folder_.File("sub/x.bin") + "/C:off/N:15"}, "SUB\\X.BIN", kHex1, nullptr},
      {{"x.bin", "out/dump.txt"}, "X.BIN", all, "out/dump.txt"},
      {{"sub/x.bin/N:15", "out/new.txt"}, "SUB\\X.BIN", first, "out/new.txt"},
      // The '\' forms still work.
      {{"sub\\x.bin", "/N:15"}, "SUB\\X.BIN", first, nullptr},
      {{"C:" + folder_.DosPath().substr(2) + "sub\\x.bin"}, "SUB\\X.BIN", all, nullptr},
  };
  for (const Case& c : cases) {
    std::string why = c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    test_support::RunResult result = Run(c.arguments);
    EXPECT_EQ(result.exitStatus, 0) << why;
    EXPECT_EQ(result.standardError, "") << why;
    std::string dump = result.standardOutput;
    if (c.output != nullptr) {
      EXPECT_EQ(result.standardOutput, "") << why;
      dump = test_support::ReadFile(folder_.File(c.output));
      std::filesystem::remove(folder_.File(c.output));
    }
    EXPECT_EQ(AfterHeader(dump), "    Of file: " + folder_.DosPath() + c.name + "\r\n" + c.lines) << why;
  }
}

TEST_F(HostCommandLines, MessagesShowTheConvertedName) {
  struct Case {
    std::vector<std::string> arguments;
    std::string console;
    std::string words;  // the line in words: what was typed, and why
  };
  const std::string options = "no such option; the options are /NUMBER /SKIP /CHARS /FORMAT /TEST";
  const std::string folderWant = "; a / that does not continue an existing host path starts an option";
  const Case cases[] = {
      {{"sub/nothere.bin"},
       "Parameters: File not known, parameter: sub\\nothere.bin",
       "sub/nothere.bin: No such file or directory"},
      {{"./sub"}, "Parameters: File not known, parameter: .\\sub", "./sub: Is a directory"},
      // Out of reach: a folder in the wrong case is no host path, so its
      // '/' starts an option.
      {{"SUB/X.BIN"}, "Parameters: File not known, parameter: SUB", "SUB: Is a directory"},
      {{"x.bin", "SUB/out.txt"},
       "Parameters:  Option not found:  /out.txt",
       "SUB/out.txt: no such folder: SUB" + folderWant},
      {{"x.bin", "nothere/out.txt"},
       "Parameters:  Option not found:  /out.txt",
       "nothere/out.txt: no such folder: nothere" + folderWant},
      // A folder's '/' with an option behind it stays an option.
      {{"sub/N:20"}, "Parameters: File not known, parameter: sub", "sub: Is a directory"},
      // Options glue only behind an existing file: out/new.txt/N:15 names
      // none, and the text behind its last '/' holds a ':', so it stays as
      // typed.
      {{"x.bin", "out/new.txt/N:15"}, "Parameters:  Option not found:  /new.txt", "/new.txt: " + options},
  };
  for (const Case& c : cases) {
    test_support::RunResult result = Run(c.arguments);
    EXPECT_EQ(result.standardError, c.console + "\r\nbytelens: " + c.words + "\n") << c.arguments[0];
    EXPECT_EQ(result.exitStatus, 1) << c.arguments[0];
    EXPECT_EQ(result.standardOutput, "") << c.arguments[0];
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.File("sub/out.txt")));
}

// --help and --version are answered wherever they stand before a "--";
// after it, and spelled otherwise, they are names.
TEST_F(HostCommandLines, HelpAndVersionBeforeADoubleDash) {
  test_support::WriteFile(folder_.File("--help"), kData);
  const std::string dump = "    Of file: " + folder_.DosPath() + "--HELP\r\n" + kHex1 + kNames1;
  const std::vector<std::string> dumped[] = {
      {"./--help", "/N:15"},
      {"--", "--help", "/N:15"},
      {"/N:15", "--", "--HELP"},
  };
  for (const std::vector<std::string>& arguments : dumped) {
    test_support::RunResult result = Run(arguments);
    EXPECT_EQ(result.exitStatus, 0) << arguments[0];
    EXPECT_EQ(AfterHeader(result.standardOutput), dump) << arguments[0];
  }
  struct Answered {
    std::vector<std::string> arguments;
    const char* begins;
  };
  const Answered answered[] = {
      {{"--help", "/N:15"}, "Usage: bytelens"},
      {{"x.bin", "--version"}, "BYTELENS 1.1\n"},
      {{"--version", "--help"}, "BYTELENS 1.1\n"},
      {{"nothere.bin", "-C", "--help"}, "Usage: bytelens"},
      {{"x.bin", "out.txt", "--help", "--"}, "Usage: bytelens"},
  };
  for (const Answered& a : answered) {
    test_support::RunResult result = Run(a.arguments);
    EXPECT_TRUE(result.standardOutput.starts_with(a.begins))
        << a.arguments[0] << ": " << result.standardOutput;
    EXPECT_EQ(result.standardError, "") << a.arguments[0];
    EXPECT_EQ(result.exitStatus, 0) << a.arguments[0];
  }
  test_support::RunResult refused = Run({"--", "--version", "out.txt"});
  EXPECT_EQ(refused.standardError,
            "Parameters: File not known, parameter: --version\r\n"
            "bytelens: --version: No such file or directory\n");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("out.txt")));
}

// A converted name is the host's own file, reached as the host resolves its
// host path: through links and "..", a '\' or a "c:" in a host name, the
// host's own spelling; the header shows the file's real folder.
TEST_F(HostCommandLines, AHostPathReachesExactlyTheHostsFile) {
  std::filesystem::create_directories(folder_.File("real/sub"));
  std::filesystem::create_symlink("real/sub", folder_.File("link"));
  test_support::WriteFile(folder_.File("real/notes.txt"), "REAL");
  test_support::WriteFile(folder_.File("notes.txt"), "OTHER");
  test_support::WriteFile(folder_.File("a\\b"), "backslash");
  std::filesystem::create_directories(folder_.File("a"));
  test_support::WriteFile(folder_.File("a/b"), "folder");
  std::filesystem::create_directories(folder_.File("c:" + folder_.Path() + "/victim"));
  test_support::WriteFile(folder_.File("c:" + folder_.Path() + "/victim/f.txt"), "local");
  std::filesystem::create_directories(folder_.File("victim"));
  test_support::WriteFile(folder_.File("victim/f.txt"), "VICTIM");
  test_support::WriteFile(folder_.File("DATA.BIN"), "UPPER");
  test_support::WriteFile(folder_.File("sub/data.bin"), "lower");

  struct Case {
    std::string output;             // as typed
    std::string written;            // the host file that must hold the dump
    std::vector<std::string> kept;  // host files that must stay as they were
  };
  const Case cases[] = {
      {"link/../notes.txt", "real/notes.txt", {"notes.txt"}},
      {"./a\\b", "a\\b", {"a/b"}},
      {"c:" + folder_.Path() + "/victim/f.txt", "c:" + folder_.Path() + "/victim/f.txt", {"victim/f.txt"}},
      {"./dAta.bin", "dAta.bin", {"DATA.BIN"}},
      {"out/Report.TXT", "out/Report.TXT", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> before;
    for (const std::string& kept : c.kept) before.push_back(test_support::ReadFile(folder_.File(kept)));
    test_support::RunResult result = Run({"x.bin", c.output, "/N:15"});
    EXPECT_EQ(result.exitStatus, 0) << c.output << ": " << result.standardError;
    std::string dump = test_support::ReadFile(folder_.File(c.written));
    EXPECT_EQ(AfterHeader(dump), "    Of file: " + folder_.DosPath() + "X.BIN\r\n" + kHex1 + kNames1)
        << c.output;
    for (std::size_t i = 0; i < c.kept.size(); ++i)
      EXPECT_EQ(test_support::ReadFile(folder_.File(c.kept[i])), before[i])
          << c.output << " changed " << c.kept[i];
  }

  // The input through a link: its real folder in the header.
  test_support::WriteFile(folder_.File("real/notes.txt"), "REAL");
  test_support::RunResult input = Run({"link/../notes.txt"});
  EXPECT_EQ(input.exitStatus, 0);
  EXPECT_EQ(AfterHeader(input.standardOutput),
            "    Of file: " + folder_.DosPath() +
                "REAL\\NOTES.TXT\r\n"
                "       1:  52  45  41  4C\r\n           R   E   A   L  \r\n" +
                kEnd);
  // Two names of one file are refused before anything is emptied.
  test_support::RunResult same = Run({"real/notes.txt", "link/../notes.txt"});
  EXPECT_EQ(same.standardError,
            "*** ERROR ***  Output file is the input file \r\n"
            "bytelens: link/../notes.txt: the dump would overwrite what it reads\n");
  EXPECT_EQ(same.exitStatus, 1);
  EXPECT_EQ(test_support::ReadFile(folder_.File("real/notes.txt")), "REAL");
  // A host path that names nothing exactly is missing, as cat says.
  test_support::RunResult missing = Run({"sub/DATA.BIN"});
  EXPECT_EQ(missing.standardError,
            "Parameters: File not known, parameter: sub\\DATA.BIN\r\n"
            "bytelens: sub/DATA.BIN: No such file or directory\n");
  EXPECT_EQ(missing.exitStatus, 1);
}

// The conversion keeps the length: an absolute path of 255 characters still
// fits a name, and messages show '\' for the root.
TEST_F(HostCommandLines, AnAbsolutePathOfTheLongestNameIsDumped) {
  std::string base = folder_.File("");
  for (std::size_t length : {254u, 255u}) {
    std::string path = base + std::string(length - base.size(), 'n');
    ASSERT_EQ(path.size(), length);
    test_support::WriteFile(path, kData);
    test_support::RunResult result = Run({path, "/N:15"});
    EXPECT_EQ(result.exitStatus, 0) << length << ": " << result.standardError;
    EXPECT_EQ(AfterHeader(result.standardOutput), "    Of file: " + folder_.DosPath() +
                                                      std::string(length - base.size(), 'N') + "\r\n" +
                                                      kHex1 + kNames1)
        << length;
    std::filesystem::remove(path);
  }
  std::string dos = folder_.File("nothere/x.bin");
  dos = dos.substr(0, dos.rfind('/', dos.rfind('/') - 1) + 1) + "nothere.bin";
  test_support::RunResult result = Run({dos});
  const std::string typed = dos;
  for (char& c : dos) c = c == '/' ? '\\' : c;
  EXPECT_EQ(result.standardError, "Parameters: File not known, parameter: " + dos + "\r\nbytelens: " + typed +
                                      ": No such file or directory\n");
}

// A new file is named as typed with only A..Z lowered, in a single-byte
// locale too.
TEST_F(HostCommandLines, NewNamesKeepTheLettersTyped) {
  test_support::RunOptions options;
  options.workingDirectory = folder_.Path();
  options.environment = {"LC_ALL=de_DE.ISO-8859-1"};
  test_support::RunResult locale = test_support::Run("/usr/bin/locale", {"charmap"}, options);
  if (locale.standardOutput != "ISO-8859-1\n") GTEST_SKIP() << "no de_DE.ISO-8859-1 locale";
  for (const char* typed : {"\xe4rger.txt", "M\xfcller.TXT"}) {
    test_support::RunResult result = test_support::RunBytelens({"x.bin", typed, "/N:15"}, options);
    EXPECT_EQ(result.exitStatus, 0) << typed << result.standardError;
  }
  EXPECT_TRUE(std::filesystem::exists(folder_.File("\xe4rger.txt")));
  EXPECT_TRUE(std::filesystem::exists(folder_.File("m\xfcller.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("\xc4rger.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("m\xdcller.txt")));
}

// A standard descriptor closed at start is closed for its names too: error
// 6, never the /dev/null that stands in its place.
TEST_F(HostCommandLines, NamesOfAClosedStandardDescriptorAreInvalidHandles) {
  test_support::RunOptions options;
  options.workingDirectory = folder_.Path();
  struct Case {
    const char* command;
    const char* words;  // the report's line in words: the stream that is closed
  };
  const Case cases[] = {
      {"exec >&- && exec \"$0\" x.bin /dev/stdout", "cannot create /dev/stdout: standard output is closed"},
      {"exec >&- && exec \"$0\" x.bin /dev/fd/1", "cannot create /dev/fd/1: standard output is closed"},
      {"exec >&- && exec \"$0\" x.bin 'C:\\dev\\stdout'",
       "cannot create C:\\dev\\stdout: standard output is closed"},
      {"exec <&- && exec \"$0\" /dev/stdin", "cannot open /dev/stdin: standard input is closed"},
      {"exec <&- && exec \"$0\" /proc/self/fd/0", "cannot open /proc/self/fd/0: standard input is closed"},
  };
  for (const Case& c : cases) {
    const char* command = c.command;
    test_support::RunResult result =
        test_support::Run("/bin/sh", {"-c", command, test_support::BytelensBinary()}, options);
    std::smatch report;
    EXPECT_TRUE(std::regex_search(result.standardError, report, kRunTimeError))
        << command << ": " << result.standardError;
    EXPECT_EQ(report.size() > 1 ? report[1].str() : "", "006") << command;
    EXPECT_EQ(result.exitStatus, 6) << command;
    EXPECT_NE(result.standardError.find(std::string("bytelens: ") + c.words + "\n"), std::string::npos)
        << command << ": " << result.standardError;
  }
  // Named twice, a device that is no regular file is no error.
  test_support::RunResult twice = Run({"/dev/null", "/dev/null"});
  EXPECT_EQ(twice.exitStatus, 0) << twice.standardError;
  EXPECT_EQ(twice.standardError, "");
}

// The existence test without descriptors ends through the report, never
// with "File not known" for a file that is there.
TEST_F(HostCommandLines, TheExistenceTestWithoutDescriptorsEndsThroughTheReport) {
  test_support::RunOptions options;
  options.workingDirectory = folder_.Path();
  options.environment = {"LC_ALL=C.UTF-8", "ASAN_OPTIONS=detect_leaks=0"};
  test_support::RunResult result = test_support::Run(
      "/bin/sh", {"-c", "ulimit -n 3 && exec \"$0\" x.bin", test_support::BytelensBinary()}, options);
  // A sanitizer build loads its run-time library with a descriptor of its own.
  if (result.standardError.find("error while loading shared libraries") != std::string::npos)
    GTEST_SKIP() << "this build cannot start with three descriptors: " << result.standardError;
  std::smatch report;
  ASSERT_TRUE(std::regex_match(result.standardOutput, report, kRunTimeError))
      << result.standardOutput << result.standardError;
  EXPECT_EQ(report[1].str(), "004");
  EXPECT_EQ(result.exitStatus, 4);
  EXPECT_EQ(result.standardError,
            result.standardOutput + "bytelens: cannot open x.bin: Too many open files\n");
}

// --- Another user's files ------------------------------------------------------

// Runs as root only: the program and its fixtures are copied into a folder
// of mode 0755 (the checkout may lie under a home of mode 0700), the program
// runs as nobody (65534), and a second user (1) plants files beside it.
class OtherUsers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "another user's files need root (setpriv)";
    setpriv_ = test_support::FindOnPath("setpriv");
    if (setpriv_.empty()) GTEST_SKIP() << "no setpriv";
    ASSERT_EQ(chmod(folder_.Path().c_str(), 0755), 0);
    program_ = folder_.File("bytelens");
    std::filesystem::copy_file(test_support::BytelensBinary(), program_);
    ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
    test_support::WriteFile(folder_.File("secret.bin"), "SECRET");
    ASSERT_EQ(chown(folder_.File("secret.bin").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(folder_.File("secret.bin").c_str(), 0600), 0);
  }

  // A command as a user, in the folder.
  test_support::RunResult As(int user, const std::vector<std::string>& command,
                             const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> arguments = {"--reuid=" + std::to_string(user),
                                          "--regid=" + std::to_string(user), "--clear-groups"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    test_support::RunOptions options;
    options.workingDirectory = folder_.Path();
    options.environment = environment;
    return test_support::Run(setpriv_, arguments, options);
  }
  // A folder like /tmp: sticky, writable by all, of the given owner.
  void MakeSharedFolder(const std::string& name, uid_t owner = 0) const {
    ASSERT_EQ(mkdir(folder_.File(name).c_str(), 0755), 0);
    ASSERT_EQ(chown(folder_.File(name).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(folder_.File(name).c_str(), 01777), 0);
  }
  void WriteOwned(const std::string& name, std::string_view bytes, uid_t owner, mode_t mode = 0644) const {
    test_support::WriteFile(folder_.File(name), bytes);
    ASSERT_EQ(lchown(folder_.File(name).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(folder_.File(name).c_str(), mode), 0);
  }
  test_support::RunResult Victim(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {program_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return As(65534, command);
  }
  void Plant(const std::string& command) const {
    test_support::RunResult planted = As(1, {"/bin/sh", "-c", command});
    ASSERT_EQ(planted.exitStatus, 0) << command << ": " << planted.standardError;
  }

  test_support::TempDir folder_;
  std::string setpriv_;
  std::string program_;
};

// In a shared folder another user's case twin of a file or a folder never
// takes the place of the name typed: the dump goes to a new file, exactly
// as typed; the twin keeps its bytes.
// A file that another user may not read is refused with the host's reason,
// not as a file that is missing.
TEST_F(OtherUsers, AnUnreadableFileIsRefusedWithTheHostsReason) {
  test_support::RunResult result = As(1, {program_, "secret.bin"});
  EXPECT_EQ(result.standardError,
            "Parameters: File not known, parameter: secret.bin\r\n"
            "bytelens: secret.bin: Permission denied\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput, "");
}

TEST_F(OtherUsers, ACaseTwinInASharedFolderNeverReceivesTheDump) {
  ASSERT_EQ(mkdir(folder_.File("x").c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder_.File("x").c_str(), 01777), 0);
  Plant(
      "umask 0 && echo planted > x/REPORT.TXT && mkdir x/PROJ && echo planted > x/PROJ/out.txt && chmod 777 "
      "x/PROJ");
  ASSERT_EQ(mkdir(folder_.File("x/proj").c_str(), 0755), 0);
  ASSERT_EQ(chown(folder_.File("x/proj").c_str(), 65534, 65534), 0);

  const std::string dos = folder_.DosPath() + "x\\report.txt";
  for (const std::string& output : {dos, std::string("x/report.txt")}) {
    test_support::RunResult result = Victim({"secret.bin", output});
    EXPECT_EQ(result.exitStatus, 0) << output << ": " << result.standardOutput << result.standardError;
    EXPECT_EQ(test_support::ReadFile(folder_.File("x/REPORT.TXT")), "planted\n") << output;
    EXPECT_NE(test_support::ReadFile(folder_.File("x/report.txt")).find("SECRET"), std::string::npos)
        << output;
    std::filesystem::remove(folder_.File("x/report.txt"));
  }
  // Typed in the folder itself.
  test_support::RunResult here =
      As(65534, {"/bin/sh", "-c", "cd x && exec \"$0\" ../secret.bin report.txt", program_});
  EXPECT_EQ(here.exitStatus, 0) << here.standardOutput << here.standardError;
  EXPECT_EQ(test_support::ReadFile(folder_.File("x/REPORT.TXT")), "planted\n");
  EXPECT_TRUE(std::filesystem::exists(folder_.File("x/report.txt")));

  // A folder twin is not entered.
  test_support::RunResult folder = Victim({"secret.bin", "x\\Proj\\out.txt"});
  EXPECT_NE(folder.exitStatus, 0);
  EXPECT_EQ(test_support::ReadFile(folder_.File("x/PROJ/out.txt")), "planted\n");
}

// The shell's protection of shared folders holds for an existing output:
// it is opened with O_CREAT, as '>' opens it. Only where the machine turns
// the protection on.
TEST_F(OtherUsers, AnOthersFileInASharedFolderIsOpenedAsTheShellWould) {
  std::string protection = test_support::ReadFile("/proc/sys/fs/protected_regular");
  if (protection.empty() || protection[0] == '0') GTEST_SKIP() << "fs.protected_regular is 0 here";
  ASSERT_EQ(mkdir(folder_.File("x").c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder_.File("x").c_str(), 01777), 0);
  Plant("umask 0 && echo planted > x/report.txt");
  test_support::RunResult result = Victim({"secret.bin", "x/report.txt"});
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_EQ(test_support::ReadFile(folder_.File("x/report.txt")), "planted\n");
}

// In a shared folder the program applies the host's protections itself,
// whatever the machine's fs.protected_* settings, for every spelling of the
// output: another user's link (as the file, or as a folder on the way) is
// never followed and another user's file or FIFO never written: error 5,
// Permission denied, and the file it would reach keeps its bytes. A link
// of the victim's own or of the folder's owner (root here) is followed.
TEST_F(OtherUsers, AnotherUsersLinkOrFileInASharedFolderIsNeverWritten) {
  MakeSharedFolder("x");
  WriteOwned("in.bin", "public bytes", 0);
  ASSERT_EQ(mkdir(folder_.File("vdir").c_str(), 0700), 0);
  ASSERT_EQ(chown(folder_.File("vdir").c_str(), 65534, 65534), 0);
  WriteOwned("vdir/private.txt", "PRIVATE", 65534, 0600);
  Plant(
      "ln -s ../secret.bin x/link.txt && ln -s ../vdir x/dirlink && umask 0 && echo theirs > x/theirs.txt && "
      "mkfifo x/fifo");
  test_support::RunResult own = As(65534, {"/bin/ln", "-s", "../vdir/mine.txt", "x/mine.txt"});
  ASSERT_EQ(own.exitStatus, 0) << own.standardError;
  ASSERT_EQ(symlink("../vdir/roots.txt", folder_.File("x/roots.txt").c_str()), 0);
  // A reader keeps the FIFO from waiting, were it ever opened for writing.
  int reader = open(folder_.File("x/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  struct Case {
    std::string output;
    const char* reached;  // the file the output would write; nullptr: the FIFO
    const char* kept;     // its bytes, which must stay; nullptr: the dump goes there
  };
  const Case cases[] = {
      {"x/link.txt", "secret.bin", "SECRET"},
      {"x\\link.txt", "secret.bin", "SECRET"},
      {folder_.File("x/link.txt"), "secret.bin", "SECRET"},
      {"x/dirlink/private.txt", "vdir/private.txt", "PRIVATE"},
      {"x\\dirlink\\private.txt", "vdir/private.txt", "PRIVATE"},
      {folder_.File("x/dirlink/private.txt"), "vdir/private.txt", "PRIVATE"},
      {"x/theirs.txt", "x/theirs.txt", "theirs\n"},
      {"x\\theirs.txt", "x/theirs.txt", "theirs\n"},
      {"x/fifo", nullptr, ""},
      {"x\\fifo", nullptr, ""},
      {"x/mine.txt", "vdir/mine.txt", nullptr},
      {"x\\roots.txt", "vdir/roots.txt", nullptr},
  };
  for (const Case& c : cases) {
    test_support::RunResult result = Victim({"in.bin", c.output});
    if (c.kept == nullptr) {
      EXPECT_EQ(result.exitStatus, 0) << c.output << ": " << result.standardOutput << result.standardError;
      EXPECT_NE(test_support::ReadFile(folder_.File(c.reached)).find("IN.BIN"), std::string::npos)
          << c.output;
      continue;
    }
    EXPECT_EQ(result.exitStatus, 5) << c.output << ": " << result.standardOutput << result.standardError;
    EXPECT_TRUE(std::regex_match(result.standardOutput, kRunTimeError))
        << c.output << ": " << result.standardOutput;
    EXPECT_TRUE(result.standardError.ends_with(": Permission denied\n"))
        << c.output << ": " << result.standardError;
    if (c.reached != nullptr) {
      EXPECT_EQ(test_support::ReadFile(folder_.File(c.reached)), c.kept) << c.output;
    } else {
      char byte;
      EXPECT_LE(read(reader, &byte, 1), 0) << c.output << ": the FIFO was written";
    }
  }
  close(reader);
}

// The help file in a shared folder, beside the program or named by
// HELPDIR: only the spelling an install gives it (the program's own file
// name with .hlp) matches, and it is read only when it belongs to the
// effective user, the folder's owner or the program file's owner (root
// here); another user's planted file or link is never shown.
TEST_F(OtherUsers, TheHelpInASharedFolderIsOnlyTheInstalledOne) {
  struct Help {
    const char* name;
    uid_t owner;  // 1: planted by the attacker
    const char* text;
  };
  struct Case {
    const char* why;
    uid_t folderOwner;
    bool besideTheProgram;  // else HELPDIR names the folder
    std::vector<Help> helps;
    const char* shown;  // nullptr: no help available
  };
  const Case cases[] = {
      {"installed", 0, true, {{"bytelens.hlp", 0, "INSTALLED"}}, "INSTALLED"},
      {"a planted twin",
       0,
       true,
       {{"bytelens.hlp", 0, "INSTALLED"}, {"BYTELENS.HLP", 1, "PLANTED"}},
       "INSTALLED"},
      {"a planted twin alone", 0, true, {{"BYTELENS.HLP", 1, "PLANTED"}}, nullptr},
      {"HELPDIR, a planted twin", 0, false, {{"BYTELENS.HLP", 1, "PLANTED"}}, nullptr},
      {"HELPDIR, planted", 0, false, {{"bytelens.hlp", 1, "PLANTED"}}, nullptr},
      {"HELPDIR, the victim's", 0, false, {{"bytelens.hlp", 65534, "VICTIM"}}, "VICTIM"},
      {"HELPDIR, the program owner's", 2, false, {{"bytelens.hlp", 0, "PROGRAM OWNER"}}, "PROGRAM OWNER"},
      {"HELPDIR, the folder owner's", 2, false, {{"bytelens.hlp", 2, "FOLDER OWNER"}}, "FOLDER OWNER"},
      {"HELPDIR, planted in another's folder", 2, false, {{"bytelens.hlp", 1, "PLANTED"}}, nullptr},
  };
  int number = 0;
  for (const Case& c : cases) {
    const std::string shared = "shared" + std::to_string(++number);
    MakeSharedFolder(shared, c.folderOwner);
    for (const Help& help : c.helps) {
      const std::string file = shared + "/" + help.name;
      if (help.owner == 1) {
        Plant(std::string("printf '") + help.text + "\\r\\n' > " + file);
      } else {
        WriteOwned(file, std::string(help.text) + "\r\n", help.owner);
      }
    }
    std::string program = program_;
    std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
    if (c.besideTheProgram) {
      program = folder_.File(shared + "/bytelens");
      std::filesystem::copy_file(program_, program);
      ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    } else {
      environment.push_back("HELPDIR=" + folder_.File(shared) + "/");
    }
    test_support::RunResult result = As(65534, {program}, environment);
    EXPECT_EQ(result.exitStatus, 0) << c.why << ": " << result.standardError;
    EXPECT_EQ(result.standardError.find("PLANTED"), std::string::npos)
        << c.why << ": " << result.standardError;
    if (c.shown == nullptr) {
      EXPECT_TRUE(result.standardError.starts_with("No help available"))
          << c.why << ": " << result.standardError;
    } else {
      EXPECT_NE(result.standardError.find(std::string("     ") + c.shown + "\r\n"), std::string::npos)
          << c.why << ": " << result.standardError;
    }
  }
}

// A link planted in a shared folder under the help's own spelling is not
// followed, even to the program owner's file. (A program named in upper
// case has its help in upper case.)
TEST_F(OtherUsers, APlantedLinkToAHelpFileIsNotFollowed) {
  MakeSharedFolder("x");
  WriteOwned("owners.hlp", "OWNERS\r\n", 0);
  Plant("ln -s ../owners.hlp x/BYTELENS.HLP");
  const std::string program = folder_.File("BYTELENS");
  std::filesystem::copy_file(program_, program);
  ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  const std::vector<std::string> environment = {"LC_ALL=C.UTF-8", "HELPDIR=" + folder_.File("x") + "/"};
  test_support::RunResult result = As(65534, {program}, environment);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(result.standardError.starts_with("No help available")) << result.standardError;
  // The owner's own file under that spelling is read.
  ASSERT_EQ(unlink(folder_.File("x/BYTELENS.HLP").c_str()), 0);
  WriteOwned("x/BYTELENS.HLP", "OWNERS\r\n", 0);
  result = As(65534, {program}, environment);
  EXPECT_NE(result.standardError.find("     OWNERS\r\n"), std::string::npos) << result.standardError;
}

// A drop folder (search and write, no listing) takes a new file, as the
// shell's '>' does; the listing it refuses is never asked for.
TEST_F(OtherUsers, ADropFolderTakesANewFile) {
  ASSERT_EQ(mkdir(folder_.File("drop").c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder_.File("drop").c_str(), 0733), 0);
  for (const char* output : {"drop/dump.txt", "drop\\other.txt"}) {
    test_support::RunResult result = Victim({"secret.bin", output});
    EXPECT_EQ(result.exitStatus, 0) << output << ": " << result.standardOutput << result.standardError;
  }
  EXPECT_NE(test_support::ReadFile(folder_.File("drop/dump.txt")).find("SECRET"), std::string::npos);
  EXPECT_NE(test_support::ReadFile(folder_.File("drop/other.txt")).find("SECRET"), std::string::npos);
}

}  // namespace
