// SPDX-License-Identifier: MIT
// What the fuzz targets share: the program's end as the end of a thread, the
// console on a pipe, temporary folders.
#include "fuzz_support.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/console/program.h"

namespace fuzz {
namespace {

// The thread that runs the program's pieces: it runs one piece after the
// other until a piece ends the program, which ends the thread; the next
// piece then gets a new one. (AddressSanitizer keeps a record of about a
// kilobyte for every thread that ended, so a thread per piece would grow the
// fuzzer without end; a target whose pieces mostly end the program, as the
// command line's do, still grows slowly over runs of hours.)
struct Worker {
  pthread_t thread{};
  bool alive = false;  // waiting for a piece or running one
  bool joinable = false;
  sem_t pieceReady;
  sem_t pieceDone;
  void (*body)(void*) = nullptr;
  void* context = nullptr;
  ProgramRun result{false, 0};
};

Worker& TheWorker() {
  static Worker worker;
  static bool made = false;
  if (!made) {
    sem_init(&worker.pieceReady, 0, 0);
    sem_init(&worker.pieceDone, 0, 0);
    made = true;
  }
  return worker;
}

[[noreturn]] void EndThread(int status) {
  Worker& worker = TheWorker();
  worker.result = {true, status};
  worker.alive = false;
  sem_post(&worker.pieceDone);
  pthread_exit(nullptr);
}

void* Serve(void*) {
  Worker& worker = TheWorker();
  for (;;) {
    while (sem_wait(&worker.pieceReady) != 0) {
    }
    worker.body(worker.context);
    worker.result = {false, 0};
    sem_post(&worker.pieceDone);
  }
}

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

}  // namespace

ProgramRun RunOnProgramThread(void (*body)(void*), void* context) {
  platform::UseProgramExit(EndThread);
  Worker& worker = TheWorker();
  if (!worker.alive) {
    if (worker.joinable) pthread_join(worker.thread, nullptr);
    if (pthread_create(&worker.thread, nullptr, Serve, nullptr) != 0) Fail("no thread for the program");
    worker.alive = true;
    worker.joinable = true;
  }
  worker.body = body;
  worker.context = context;
  sem_post(&worker.pieceReady);
  while (sem_wait(&worker.pieceDone) != 0) {
  }
  return worker.result;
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
  std::string folder =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/" + prefix + "-XXXXXX";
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
