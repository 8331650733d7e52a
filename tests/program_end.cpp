// SPDX-License-Identifier: MIT
// The guard of every test program against a program end inside a test, and
// the runs of pieces that are expected to end the program.
//
// All ends of the program reach the exit hook of platform/console/program.h. The
// hook installed here ends the thread of a piece run by ExpectProgramEnd;
// anywhere else inside a test it fails the test and ends the test program
// with status 1. Outside a test, in a death test's child and in any other
// process a test forked, the program ends as it would.
#include "program_end.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/console/program.h"

namespace test_support {
namespace {

struct Guard {
  pid_t testProcess = 0;
  bool testRunning = false;
  // How the last piece ran; its thread writes them, the test reads them
  // once the thread is joined.
  bool pieceEnded = false;
  int pieceStatus = 0;
};
constinit Guard guard;

// True on the thread of a piece only.
constinit thread_local bool onPieceThread = false;

[[noreturn]] void EndPiece(int status) {
  guard.pieceEnded = true;
  guard.pieceStatus = status;
  pthread_exit(nullptr);
}

void OnProgramEnd(int status) {
  if (onPieceThread) EndPiece(status);
  if (!guard.testRunning || getpid() != guard.testProcess || ::testing::internal::InDeathTestChild()) return;
  ADD_FAILURE() << "the program ended inside the test, with status " << status
                << " (a test that expects it says so with ExpectProgramEnd)";
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(1);
}

class ProgramEndListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { guard.testRunning = true; }
  void OnTestEnd(const ::testing::TestInfo&) override { guard.testRunning = false; }
};

class ProgramEndEnvironment : public ::testing::Environment {
  void SetUp() override {
    guard.testProcess = getpid();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramEndListener);
    platform::UseProgramExit(OnProgramEnd);
  }
};

[[maybe_unused]] ::testing::Environment* const kProgramEndEnvironment =
    ::testing::AddGlobalTestEnvironment(new ProgramEndEnvironment);

void* RunPiece(void* piece) {
  onPieceThread = true;
  (*static_cast<const std::function<void()>*>(piece))();
  return nullptr;
}

}  // namespace

ProgramRun RunProgramPiece(const std::function<void()>& piece) {
  guard.pieceEnded = false;
  guard.pieceStatus = 0;
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, RunPiece, const_cast<std::function<void()>*>(&piece)) != 0) {
    std::fprintf(stderr, "no thread for a piece of the program\n");
    std::abort();
  }
  pthread_join(thread, nullptr);
  return {guard.pieceEnded, guard.pieceStatus};
}

bool ExpectProgramEnd(int status, const std::function<void()>& piece, std::source_location where) {
  ProgramRun run = RunProgramPiece(piece);
  if (!run.ended) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "the program did not end; expected an end with status " << status;
    return false;
  }
  if (run.status != status) {
    ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
        << "the program ended with status " << run.status << ", expected " << status;
    return false;
  }
  return true;
}

}  // namespace test_support
