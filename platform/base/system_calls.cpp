// SPDX-License-Identifier: MIT
// The table of system calls: the host's, or one a test installed.
#include "platform/base/system_calls.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

// open, openat, fcntl and ioctl take their last argument as "...": the
// table holds plain functions that pass it on.
constexpr SystemCalls kHostCalls{
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int directory, const char* path, int flags, mode_t mode) {
      // The entries fill the fields of SystemCalls by position, so a new field needs its entry at
      // the same place here. The mode goes on with every call; the host looks at it only when the
      // flags can create a file, which is why callers may leave it at 0.
      return ::openat(directory, path, flags, mode);
    },
    ::read,
    ::write,
    ::recvmsg,
    ::getsockopt,
    ::close,
    ::fstat,
    ::fstatat,
    ::stat,
    ::lseek,
    ::ftruncate,
    ::faccessat,
    ::poll,
    ::getcwd,
    ::readlink,
    ::readlinkat,
    ::fstatfs,
    ::geteuid,
    ::fdopendir,
    ::readdir,
    ::closedir,
    [](int descriptor, int command, int argument) { return ::fcntl(descriptor, command, argument); },
    ::dup2,
    [](int descriptor, unsigned long request, void* argument) {
      return ::ioctl(descriptor, request, argument);
    },
    ::isatty,
    ::tcgetattr,
    ::tcsetattr,
    ::tcgetpgrp,
    ::getpgrp,
    ::sigaction,
    ::sigprocmask,
    ::raise,
    ::setitimer,
    ::clock_gettime,
};

// The pointer is never null: it starts at the host's table, and UseSystemCalls turns nullptr back
// into that. The functions of sys therefore follow it without a check.
struct SystemCallState {
  const SystemCalls* calls = &kHostCalls;
};
// Set before any code runs, so a call made from another static object's constructor already finds
// the host's table.
constinit SystemCallState table;

}  // namespace

// A copy: a test can replace single entries in it and install the result, while the host's own
// table stays as it is.
SystemCalls HostSystemCalls() { return kHostCalls; }

// Keeps the address, not a copy, so a later change to the installed table shows at the next call.
// Entries are not checked: each one that gets called must be filled.
void UseSystemCalls(const SystemCalls* calls) { table.calls = calls != nullptr ? calls : &kHostCalls; }

namespace sys {
// Like the functions below, this hands back the call's result and leaves errno as the call set it.
// Nothing is retried here, so EINTR reaches the caller.
int Open(const char* path, int flags, mode_t mode) { return table.calls->open(path, flags, mode); }
int OpenAt(int directory, const char* path, int flags, mode_t mode) {
  return table.calls->openat(directory, path, flags, mode);
}
// May give fewer bytes than asked for; 0 is the end of the file.
ssize_t Read(int descriptor, void* buffer, std::size_t size) {
  return table.calls->read(descriptor, buffer, size);
}
ssize_t Write(int descriptor, const void* buffer, std::size_t size) {
  return table.calls->write(descriptor, buffer, size);
}
ssize_t ReceiveMessage(int descriptor, struct msghdr* message, int flags) {
  return table.calls->recvmsg(descriptor, message, flags);
}
int SocketOption(int descriptor, int level, int name, void* value, socklen_t* length) {
  return table.calls->getsockopt(descriptor, level, name, value, length);
}
int Close(int descriptor) { return table.calls->close(descriptor); }
int FileStatus(int descriptor, struct stat* status) { return table.calls->fstat(descriptor, status); }
int FileStatusAt(int directory, const char* path, struct stat* status, int flags) {
  return table.calls->fstatat(directory, path, status, flags);
}
int PathStatus(const char* path, struct stat* status) { return table.calls->stat(path, status); }
off_t Seek(int descriptor, off_t offset, int whence) {
  return table.calls->lseek(descriptor, offset, whence);
}
int Truncate(int descriptor, off_t length) { return table.calls->ftruncate(descriptor, length); }
int AccessAt(int directory, const char* path, int mode, int flags) {
  return table.calls->faccessat(directory, path, mode, flags);
}
int Poll(struct pollfd* descriptors, nfds_t count, int timeoutMilliseconds) {
  return table.calls->poll(descriptors, count, timeoutMilliseconds);
}
// CurrentDirectory reads errno right after a null result, so nothing that could change it may come
// after the call.
char* WorkingDirectory(char* buffer, std::size_t size) { return table.calls->getcwd(buffer, size); }
// The host adds no closing zero and cuts a longer target silently: the result is the only length,
// and one equal to size may be a shortened path.
ssize_t ReadLink(const char* path, char* buffer, std::size_t size) {
  return table.calls->readlink(path, buffer, size);
}
ssize_t ReadLinkAt(int directory, const char* path, char* buffer, std::size_t size) {
  return table.calls->readlinkat(directory, path, buffer, size);
}
int FileSystemStatus(int descriptor, struct statfs* status) {
  return table.calls->fstatfs(descriptor, status);
}
uid_t EffectiveUser() { return table.calls->geteuid(); }
// On success the listing owns the descriptor, which CloseListing then closes; a separate Close
// would be a second one.
DIR* OpenListing(int descriptor) { return table.calls->fdopendir(descriptor); }
// Null means the end or a failure; only an errno set to 0 beforehand tells them apart.
struct dirent* NextEntry(DIR* listing) {
  return table.calls->readdir(listing);
}
int CloseListing(DIR* listing) { return table.calls->closedir(listing); }
int Control(int descriptor, int command, int argument) {
  return table.calls->fcntl(descriptor, command, argument);
}
// An open descriptor at to is closed first; when both are the same valid number, nothing changes.
int DuplicateTo(int from, int to) { return table.calls->dup2(from, to); }
int DeviceControl(int descriptor, unsigned long request, void* argument) {
  return table.calls->ioctl(descriptor, request, argument);
}
bool IsTerminal(int descriptor) { return table.calls->isatty(descriptor) == 1; }
int TerminalModes(int descriptor, struct termios* modes) { return table.calls->tcgetattr(descriptor, modes); }
int SetTerminalModes(int descriptor, int when, const struct termios* modes) {
  return table.calls->tcsetattr(descriptor, when, modes);
}
pid_t TerminalForeground(int descriptor) { return table.calls->tcgetpgrp(descriptor); }
pid_t ProcessGroup() { return table.calls->getpgrp(); }
int SignalAction(int signalNumber, const struct sigaction* action, struct sigaction* previous) {
  return table.calls->sigaction(signalNumber, action, previous);
}
int SignalMask(int how, const sigset_t* change, sigset_t* previous) {
  return table.calls->sigprocmask(how, change, previous);
}
int Raise(int signalNumber) { return table.calls->raise(signalNumber); }
// One such timer exists per process, so a new value replaces the running one, and a zero it_value
// stops it. Its expiry raises SIGALRM.
int SetTimer(const struct itimerval* value) { return table.calls->setitimer(ITIMER_REAL, value, nullptr); }
int ClockTime(clockid_t clock, struct timespec* now) { return table.calls->clock_gettime(clock, now); }
}  // namespace sys

}  // namespace platform
