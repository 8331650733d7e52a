// What the fuzz targets share: the program's end as the end of a thread, the
// console on a pipe, temporary folders.
#include "fuzz_support.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/program.h"

namespace fuzz {
namespace {

struct Run {
  void (*body)(void*);
  void* context;
  ProgramRun result;
};

// The run whose thread is going; one at a time.
Run* current = nullptr;

int consoleEnds[2] = {-1, -1};

std::vector<std::string>& Folders() {
  static std::vector<std::string> folders;
  return folders;
}

// Folders made read-only by a target must not stop the clean-up.
void RemoveFolders() {
  for (const std::string& folder : Folders()) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ignored))
      if (!entry.is_symlink(ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(folder, ignored);
  }
}

[[noreturn]] void EndThread(int status) {
  current->result = {true, status};
  pthread_exit(nullptr);
}

void* Start(void* argument) {
  auto* run = static_cast<Run*>(argument);
  run->body(run->context);
  run->result = {false, 0};
  return nullptr;
}

}  // namespace

ProgramRun RunOnProgramThread(void (*body)(void*), void* context) {
  platform::UseProgramExit(EndThread);
  Run run{body, context, {false, 0}};
  current = &run;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Start, &run) != 0) Fail("no thread for the program");
  pthread_join(thread, nullptr);
  current = nullptr;
  return run.result;
}

void UseConsolePipe() {
  if (consoleEnds[0] < 0) {
    if (pipe(consoleEnds) != 0) Fail("no pipe for the console");
    fcntl(consoleEnds[0], F_SETFL, O_NONBLOCK);
  }
  platform::UseTerminalConsole(consoleEnds[1], -1);
}

std::string ConsoleText() {
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t got = read(consoleEnds[0], chunk, sizeof chunk);
    if (got <= 0) return text;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

std::string MakeFolder(const char* prefix) {
  const char* temporary = std::getenv("TMPDIR");
  std::string folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/" +
                       prefix + "-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) Fail("no temporary folder");
  std::error_code ignored;
  folder = std::filesystem::canonical(folder, ignored).string();
  if (Folders().empty()) std::atexit(RemoveFolders);
  Folders().push_back(folder);
  return folder;
}

void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

}  // namespace fuzz
