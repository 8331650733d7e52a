// SPDX-License-Identifier: MIT
// Every system call the platform layer makes, through one table of function
// pointers: the host's own calls by default. A test installs a table of its
// own to inject faults (short reads and writes, EINTR, EAGAIN, a failing
// close, a full disk) in process, on any machine; the program never does.
//
// The layer calls the functions of platform::sys, which go through the table
// in use. They are async-signal-safe wherever the call behind them is.
#pragma once

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>
#include <time.h>

#include <cstddef>

namespace platform {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int directory, const char* path, int flags, mode_t mode);
  ssize_t (*read)(int descriptor, void* buffer, std::size_t size);
  ssize_t (*write)(int descriptor, const void* buffer, std::size_t size);
  // A socket's reads, which say when a record did not fit (MSG_TRUNC), and
  // the size of its receive buffer.
  ssize_t (*recvmsg)(int descriptor, struct msghdr* message, int flags);
  int (*getsockopt)(int descriptor, int level, int name, void* value, socklen_t* length);
  int (*close)(int descriptor);
  int (*fstat)(int descriptor, struct stat* status);
  int (*fstatat)(int directory, const char* path, struct stat* status, int flags);
  int (*stat)(const char* path, struct stat* status);
  off_t (*lseek)(int descriptor, off_t offset, int whence);
  int (*ftruncate)(int descriptor, off_t length);
  int (*faccessat)(int directory, const char* path, int mode, int flags);
  int (*poll)(struct pollfd* descriptors, nfds_t count, int timeoutMilliseconds);
  char* (*getcwd)(char* buffer, std::size_t size);
  ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
  ssize_t (*readlinkat)(int directory, const char* path, char* buffer, std::size_t size);
  int (*fstatfs)(int descriptor, struct statfs* status);
  uid_t (*geteuid)();
  // The directory listing.
  DIR* (*fdopendir)(int descriptor);
  struct dirent* (*readdir)(DIR* listing);
  int (*closedir)(DIR* listing);
  int (*fcntl)(int descriptor, int command, int argument);
  int (*dup2)(int from, int to);
  int (*ioctl)(int descriptor, unsigned long request, void* argument);
  int (*isatty)(int descriptor);
  int (*tcgetattr)(int descriptor, struct termios* modes);
  int (*tcsetattr)(int descriptor, int when, const struct termios* modes);
  pid_t (*tcgetpgrp)(int descriptor);
  // The signals and the clock of an end's second.
  pid_t (*getpgrp)();
  int (*sigaction)(int signalNumber, const struct sigaction* action, struct sigaction* previous);
  int (*sigprocmask)(int how, const sigset_t* change, sigset_t* previous);
  int (*raise)(int signalNumber);
  int (*setitimer)(int which, const struct itimerval* value, struct itimerval* previous);
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
};

// The host's table.
SystemCalls HostSystemCalls();

// Seam for tests: the layer's calls go through the given table (which must
// live as long as it is in use) from now on; nullptr is the host's again.
void UseSystemCalls(const SystemCalls* calls);

// The calls, through the table in use.
namespace sys {
int Open(const char* path, int flags, mode_t mode = 0);
int OpenAt(int directory, const char* path, int flags, mode_t mode = 0);
ssize_t Read(int descriptor, void* buffer, std::size_t size);
ssize_t Write(int descriptor, const void* buffer, std::size_t size);
ssize_t ReceiveMessage(int descriptor, struct msghdr* message, int flags);
int SocketOption(int descriptor, int level, int name, void* value, socklen_t* length);
int Close(int descriptor);
int FileStatus(int descriptor, struct stat* status);
int FileStatusAt(int directory, const char* path, struct stat* status, int flags);
int PathStatus(const char* path, struct stat* status);
off_t Seek(int descriptor, off_t offset, int whence);
int Truncate(int descriptor, off_t length);
int AccessAt(int directory, const char* path, int mode, int flags);
int Poll(struct pollfd* descriptors, nfds_t count, int timeoutMilliseconds);
char* WorkingDirectory(char* buffer, std::size_t size);
ssize_t ReadLink(const char* path, char* buffer, std::size_t size);
ssize_t ReadLinkAt(int directory, const char* path, char* buffer, std::size_t size);
int FileSystemStatus(int descriptor, struct statfs* status);
uid_t EffectiveUser();
DIR* OpenListing(int descriptor);
struct dirent* NextEntry(DIR* listing);
int CloseListing(DIR* listing);
int Control(int descriptor, int command, int argument = 0);
int DuplicateTo(int from, int to);
int DeviceControl(int descriptor, unsigned long request, void* argument);
bool IsTerminal(int descriptor);
int TerminalModes(int descriptor, struct termios* modes);
int SetTerminalModes(int descriptor, int when, const struct termios* modes);
pid_t TerminalForeground(int descriptor);
pid_t ProcessGroup();
int SignalAction(int signalNumber, const struct sigaction* action, struct sigaction* previous = nullptr);
int SignalMask(int how, const sigset_t* change, sigset_t* previous = nullptr);
int Raise(int signalNumber);
int SetTimer(const struct itimerval* value);
int ClockTime(clockid_t clock, struct timespec* now);
}  // namespace sys

}  // namespace platform
