// SPDX-License-Identifier: MIT
// Faults injected under the platform layer, in process: a table of system
// calls (platform/base/system_calls.h) that passes every call to the host except
// those a script names, which fail with an errno, take fewer bytes than
// asked, or find nothing ready. It also counts the calls and the bytes the
// reads delivered, and keeps what is written to the standard output and
// error (the run-time error report) instead of writing it.
//
// Roles, not descriptor numbers: the input is the descriptor of the first
// read, the output the first descriptor written to other than 1 and 2.
// Every open of a path is recorded too: the path and the flags asked.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/system_calls.h"

namespace faults {

enum class Call { Read, Write, Close, Poll, Open, OpenAt, FileStatus, WorkingDirectory, ReadLink };
enum class Role { Input, Output, Any };
enum class Effect {
  Fail,         // -1 with the errno
  Shorten,      // passed on with at most `most` bytes; a write of most 0 takes none
  NothingReady  // a poll that does not wait answers 0
};

struct Fault {
  Call call;
  Role role;
  int nth;  // the n-th such call of the role, from 1; 0 every one
  Effect effect;
  int error = 0;
  std::size_t most = 0;
};

struct Counts {
  int reads = 0;   // of the input
  int writes = 0;  // to the output
  int closes = 0;
  int polls = 0;
  int flushPolls = 0;                // polls that did not wait (the byte source's question)
  std::int64_t delivered = 0;        // bytes the input's reads delivered
  std::vector<std::size_t> written;  // the output's writes, in bytes, as taken
};

// One open of a path (open or openat), as asked.
struct Opened {
  std::string path;
  int flags = 0;
};

struct State {
  platform::SystemCalls host = platform::HostSystemCalls();
  platform::SystemCalls table{};
  std::vector<Fault> script;
  int input = -1;
  int output = -1;
  Counts counts;
  int openCalls = 0;
  int pathOpenCalls = 0;
  std::vector<Opened> opens;
  int workingDirectoryCalls = 0;
  int readLinkCalls = 0;
  std::string standardOutput;
  std::string standardError;
};
inline State state;

// The fault the script holds for the n-th call of a kind on a role, or null.
inline const Fault* FaultFor(Call call, Role role, int nth) {
  for (const Fault& fault : state.script)
    if (fault.call == call && (fault.role == Role::Any || fault.role == role) &&
        (fault.nth == 0 || fault.nth == nth))
      return &fault;
  return nullptr;
}

inline Role RoleOf(int descriptor) {
  if (descriptor >= 0 && descriptor == state.input) return Role::Input;
  if (descriptor >= 0 && descriptor == state.output) return Role::Output;
  return Role::Any;
}

inline ssize_t Read(int descriptor, void* buffer, std::size_t size) {
  if (state.input < 0) state.input = descriptor;
  if (descriptor != state.input) return state.host.read(descriptor, buffer, size);
  const Fault* fault = FaultFor(Call::Read, Role::Input, ++state.counts.reads);
  if (fault != nullptr && fault->effect == Effect::Fail) {
    errno = fault->error;
    return -1;
  }
  if (fault != nullptr && fault->effect == Effect::Shorten && fault->most < size) size = fault->most;
  ssize_t got = state.host.read(descriptor, buffer, size);
  if (got > 0) state.counts.delivered += got;
  return got;
}

inline ssize_t Write(int descriptor, const void* buffer, std::size_t size) {
  if (descriptor == STDOUT_FILENO || descriptor == STDERR_FILENO) {
    (descriptor == STDOUT_FILENO ? state.standardOutput : state.standardError)
        .append(static_cast<const char*>(buffer), size);
    return static_cast<ssize_t>(size);
  }
  if (state.output < 0) state.output = descriptor;
  if (descriptor != state.output) return state.host.write(descriptor, buffer, size);
  const Fault* fault = FaultFor(Call::Write, Role::Output, ++state.counts.writes);
  if (fault != nullptr && fault->effect == Effect::Fail) {
    errno = fault->error;
    return -1;
  }
  if (fault != nullptr && fault->effect == Effect::Shorten && fault->most < size) {
    if (fault->most == 0) return 0;
    size = fault->most;
  }
  ssize_t put = state.host.write(descriptor, buffer, size);
  if (put > 0) state.counts.written.push_back(static_cast<std::size_t>(put));
  return put;
}

inline int Close(int descriptor) {
  Role role = RoleOf(descriptor);
  ++state.counts.closes;
  const Fault* fault = role == Role::Any ? nullptr : FaultFor(Call::Close, role, 1);
  // Linux releases the descriptor whatever close reports.
  int closed = state.host.close(descriptor);
  if (fault == nullptr) return closed;
  errno = fault->error;
  return -1;
}

inline int Poll(pollfd* descriptors, nfds_t count, int timeout) {
  Role role = count == 1 ? RoleOf(descriptors[0].fd) : Role::Any;
  ++state.counts.polls;
  if (timeout == 0) ++state.counts.flushPolls;
  const Fault* fault = FaultFor(Call::Poll, role, state.counts.polls);
  if (fault != nullptr && fault->effect == Effect::Fail) {
    errno = fault->error;
    return -1;
  }
  if (fault != nullptr && fault->effect == Effect::NothingReady && timeout == 0) {
    for (nfds_t at = 0; at < count; ++at) descriptors[at].revents = 0;
    return 0;
  }
  return state.host.poll(descriptors, count, timeout);
}

inline int FileStatus(int descriptor, struct stat* status) {
  Role role = RoleOf(descriptor);
  const Fault* fault = role == Role::Any ? nullptr : FaultFor(Call::FileStatus, role, 0);
  if (fault == nullptr) return state.host.fstat(descriptor, status);
  errno = fault->error;
  return -1;
}

// The opens of files; a folder's, for its listing, is passed on. Each is
// recorded.
inline int OpenAt(int directory, const char* path, int flags, mode_t mode) {
  state.opens.push_back({path, flags});
  if ((flags & O_DIRECTORY) != 0) return state.host.openat(directory, path, flags, mode);
  const Fault* fault = FaultFor(Call::OpenAt, Role::Any, ++state.openCalls);
  if (fault == nullptr) return state.host.openat(directory, path, flags, mode);
  errno = fault->error;
  return -1;
}

// The opens by path alone (a folder's real path, a text file), recorded.
inline int Open(const char* path, int flags, mode_t mode) {
  state.opens.push_back({path, flags});
  const Fault* fault = FaultFor(Call::Open, Role::Any, ++state.pathOpenCalls);
  if (fault == nullptr) return state.host.open(path, flags, mode);
  errno = fault->error;
  return -1;
}

inline char* WorkingDirectory(char* buffer, std::size_t size) {
  const Fault* fault = FaultFor(Call::WorkingDirectory, Role::Any, ++state.workingDirectoryCalls);
  if (fault == nullptr) return state.host.getcwd(buffer, size);
  errno = fault->error;
  return nullptr;
}

inline ssize_t ReadLink(const char* path, char* buffer, std::size_t size) {
  const Fault* fault = FaultFor(Call::ReadLink, Role::Any, ++state.readLinkCalls);
  if (fault == nullptr) return state.host.readlink(path, buffer, size);
  errno = fault->error;
  return -1;
}

// The script is in force while the object lives; the host's calls come
// back afterwards. The input and output may be named in advance (a test
// that calls the file services itself knows its descriptors).
class Installed {
 public:
  explicit Installed(std::vector<Fault> script, int input = -1, int output = -1) {
    state.script = std::move(script);
    state.input = input;
    state.output = output;
    state.counts = {};
    state.openCalls = 0;
    state.pathOpenCalls = 0;
    state.opens.clear();
    state.workingDirectoryCalls = 0;
    state.readLinkCalls = 0;
    state.standardOutput.clear();
    state.standardError.clear();
    state.table = state.host;
    state.table.read = Read;
    state.table.write = Write;
    state.table.close = Close;
    state.table.poll = Poll;
    state.table.open = Open;
    state.table.openat = OpenAt;
    state.table.fstat = FileStatus;
    state.table.getcwd = WorkingDirectory;
    state.table.readlink = ReadLink;
    platform::UseSystemCalls(&state.table);
  }
  ~Installed() { platform::UseSystemCalls(nullptr); }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;
};

}  // namespace faults
