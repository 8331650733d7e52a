// SPDX-License-Identifier: MIT
// The standard descriptors closed at start, and the walk of a host path's
// links through /proc to one of them.
#include "platform/files/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/base/paths.h"
#include "platform/base/standard_descriptors.h"
#include "platform/base/system_calls.h"

namespace platform {
namespace {

// Which standard descriptors start-up found closed, and the walk's buffers:
// the part walked, the part left, and a link's target.
struct StandardStreams {
  bool closedAtStart[kStandardDescriptorCount];
  bool anyClosedAtStart;
  char walked[kHostPathCapacity];
  char walkLeft[2 * kHostPathCapacity];
  char linkTarget[kHostPathCapacity];
};
constinit StandardStreams streams{};

// A path of /proc that names a descriptor of this process: /proc/self/fd/N,
// /proc/thread-self/fd/N, /proc/PID/fd/N or /proc/PID/task/TID/fd/N, PID
// being ours. Gives N, or -1.
int OwnDescriptorNamed(std::string_view path) {
  constexpr std::string_view kProc = "/proc/";
  if (!path.starts_with(kProc)) return -1;
  path.remove_prefix(kProc.size());
  auto isNumber = [](std::string_view text) {
    if (text.empty() || text.size() > 10) return false;
    for (char character : text)
      if (character < '0' || character > '9') return false;
    return true;
  };
  std::string_view process = NextHostComponent(path);
  if (process != "self" && process != "thread-self") {
    // /proc/self is a link to this process's own number.
    char own[32];
    ssize_t length = sys::ReadLink("/proc/self", own, sizeof own);
    if (length <= 0 || process != std::string_view(own, static_cast<std::size_t>(length))) return -1;
  }
  std::string_view next = NextHostComponent(path);
  if (next == "task" && process != "thread-self") {
    if (!isNumber(NextHostComponent(path))) return -1;
    next = NextHostComponent(path);
  }
  if (next != "fd") return -1;
  std::string_view number = path;
  if (number.size() != 1 || number[0] < '0' || number[0] > '2') return -1;
  return number[0] - '0';
}

}  // namespace

int ClosedStandardDescriptorOnPath(const char* hostPath) {
  if (!streams.anyClosedAtStart) return -1;
  char* done = streams.walked;
  std::size_t doneLength = 0;
  char* rest = streams.walkLeft;
  std::size_t restLength = std::strlen(hostPath);
  if (restLength >= sizeof streams.walkLeft) return -1;
  std::memcpy(rest, hostPath, restLength);
  if (hostPath[0] != '/') {
    if (sys::WorkingDirectory(done, sizeof streams.walked) == nullptr || done[0] != '/') return -1;
    doneLength = std::strlen(done);
    if (doneLength == 1) doneLength = 0;
  }
  constexpr int kMostLinks = 40;
  int links = 0;
  std::string_view left(rest, restLength);
  while (!left.empty()) {
    std::string_view component = NextHostComponent(left);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      while (doneLength > 0 && done[doneLength - 1] != '/') --doneLength;
      if (doneLength > 0) --doneLength;
      continue;
    }
    std::size_t before = doneLength;
    if (doneLength + 1 + component.size() + 1 > sizeof streams.walked) return -1;
    done[doneLength++] = '/';
    std::memcpy(done + doneLength, component.data(), component.size());
    doneLength += component.size();
    done[doneLength] = '\0';
    int descriptor = OwnDescriptorNamed({done, doneLength});
    if (descriptor >= 0 && streams.closedAtStart[descriptor]) return descriptor;
    struct stat status;
    if (sys::FileStatusAt(AT_FDCWD, done, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISLNK(status.st_mode)) continue;
    if (++links > kMostLinks) return -1;
    char* target = streams.linkTarget;
    ssize_t got = sys::ReadLink(done, target, sizeof streams.linkTarget);
    if (got <= 0 || static_cast<std::size_t>(got) >= sizeof streams.linkTarget) return -1;
    // The rest of the walk is the link's target, then what was left.
    std::size_t leftLength = left.size();
    std::size_t targetLength = static_cast<std::size_t>(got);
    if (targetLength + 1 + leftLength > sizeof streams.walkLeft) return -1;
    std::memmove(rest + targetLength + 1, left.data(), leftLength);
    std::memcpy(rest, target, targetLength);
    rest[targetLength] = '/';
    left = std::string_view(rest, targetLength + 1 + leftLength);
    doneLength = target[0] == '/' ? 0 : before;
  }
  return -1;
}

bool StandardDescriptorClosed(int descriptor) {
  return descriptor >= 0 && descriptor < kStandardDescriptorCount && streams.closedAtStart[descriptor];
}

void StandardDescriptorClosedAtStart(int descriptor) {
  if (descriptor < 0 || descriptor >= kStandardDescriptorCount) return;
  streams.closedAtStart[descriptor] = true;
  streams.anyClosedAtStart = true;
}

}  // namespace platform
