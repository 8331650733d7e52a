// SPDX-License-Identifier: MIT
// Host paths opened with the protections of shared folders (sticky and
// writable by others, like /tmp) applied by the program itself, whatever the
// machine's fs.protected_* settings, for every spelling of a name.
//
// The path is walked one component at a time from descriptors (openat with
// O_NOFOLLOW and O_PATH), and every symbolic link on it is read and followed
// by the walk itself, so each link and file met in a shared folder is
// checked on the very entry that is then used: a link's owner on the link's
// own descriptor (the sticky bit keeps others from replacing it), a file's
// owner on the opened file's own fstat. What the walk trusts in a shared
// folder: the effective user and the folder's owner (as the host trusts
// root for /tmp), and for the program's own text file also the owner of the
// program file. Links in /proc (a descriptor's, /proc/self) are the host's
// to follow: their text names no path.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform {

// What the walk opens the last component for.
enum class PathUse : std::uint8_t {
  // An output the lookup found missing: made exclusively. In a shared
  // folder a file or link that appeared under the name since is refused;
  // elsewhere it is an existing output.
  NewOutput,
  // An output the lookup found: opened for writing with O_CREAT, as a
  // shell's '>' opens it, never O_TRUNC. In a shared folder a link to it is
  // followed, and a regular file or FIFO written, only when it belongs to a
  // trusted owner.
  ExistingOutput,
  // The program's own text file (its help), for reading, never waited on:
  // a regular file only, and in a shared folder only one of a trusted owner
  // (the program file's owner too).
  ProgramText,
};

struct PathOpened {
  int descriptor = -1;
  int hostError = 0;     // the failing host call's errno; EACCES for a refusal
  bool refused = false;  // a rule refused the file (error 5)
  bool made = false;     // the exclusive create made the file
};

// A folder that others may write and whose sticky bit keeps their entries
// theirs, like /tmp: any name in it may be another user's.
bool IsSharedFolderMode(mode_t mode);

// Opens the host path (absolute, or relative to the working directory) for
// the use. A refusal has hostError EACCES, or 0 where the file is no regular
// file for ProgramText.
PathOpened OpenHostPath(const char* path, PathUse use);

}  // namespace platform
