// Helpers shared by the test programs.
#include "test_support.h"

#include <fcntl.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace test_support {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bytelens-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) std::abort();
  path_ = std::filesystem::canonical(made).string();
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

void WriteFile(const std::string& hostPath, std::string_view bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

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

std::string ReadFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

namespace {

std::string DrainDescriptor(int descriptor) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  close(descriptor);
  return bytes;
}

}  // namespace

RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              const RunOptions& options) {
  int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) std::abort();
  std::string inputFile;
  if (options.standardInputFromFile) {
    char pattern[] = "/tmp/bytelens-stdin-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    inputFile = pattern;
    WriteFile(inputFile, options.standardInput);
  } else if (pipe(inPipe) != 0) {
    std::abort();
  }

  std::vector<std::string> environment = options.environment;
  if (environment.empty()) environment.push_back("LC_ALL=C.UTF-8");
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    setsid();  // no controlling terminal: the keyboard is standard input
    if (options.standardInputFromFile) {
      int fd = open(inputFile.c_str(), O_RDONLY);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(inPipe[0], 0);
      close(inPipe[0]);
      close(inPipe[1]);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  std::thread feeder;
  if (!options.standardInputFromFile) {
    close(inPipe[0]);
    int writeEnd = inPipe[1];
    std::string input = options.standardInput;
    feeder = std::thread([writeEnd, input] {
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
  std::thread errReader([&] { result.standardError = DrainDescriptor(errPipe[0]); });
  result.standardOutput = DrainDescriptor(outPipe[0]);
  errReader.join();
  if (feeder.joinable()) feeder.join();
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  if (!inputFile.empty()) unlink(inputFile.c_str());
  return result;
}

RunResult RunBytelens(const std::vector<std::string>& arguments, const RunOptions& options) {
  return Run(BYTELENS_BINARY, arguments, options);
}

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

bool Eventually(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 1200; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  for (const std::string& folder : SplitLines(path != nullptr ? path : "/usr/bin:/bin", ":")) {
    std::string candidate = folder + "/" + std::string(name);
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

TmuxSession::TmuxSession(std::string tmux, const TempDir& folder, std::string name)
    : tmux_(std::move(tmux)),
      name_(std::move(name)),
      socket_("bytelens-" + name_ + "-" + std::to_string(getpid())) {
  environment_ = {"LC_ALL=C.UTF-8", "TMUX_TMPDIR=" + folder.Path(), "HOME=" + folder.Path(),
                  "PATH=/usr/bin:/bin"};
  config_ = folder.File("tmux.conf");
  WriteFile(config_, "set -g status off\nset -g default-size 80x25\n");
}

TmuxSession::~TmuxSession() { Run({"kill-server"}); }

RunResult TmuxSession::Run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all = {"-L", socket_, "-f", config_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  RunOptions options;
  options.environment = environment_;
  return test_support::Run(tmux_, all, options);
}

std::vector<std::string> TmuxSession::Screen(bool escapes) const {
  std::vector<std::string> arguments = {"capture-pane", "-p", "-t", name_};
  if (escapes) arguments.push_back("-e");
  return SplitLines(Run(arguments).standardOutput, "\n");
}

bool TmuxSession::KeyAwaited() const {
  std::vector<std::string> tty =
      SplitLines(Run({"display-message", "-p", "-t", name_, "#{pane_tty}"}).standardOutput, "\n");
  if (tty.empty()) return false;
  int descriptor = open(tty[0].c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) return false;
  termios modes{};
  bool got = tcgetattr(descriptor, &modes) == 0;
  close(descriptor);
  return got && (modes.c_lflag & (ECHO | ICANON)) == 0;
}

}  // namespace test_support
