// SPDX-License-Identifier: MIT
// The walk of a host path that applies the protections of shared folders:
// one component at a time, from descriptors, each link read and followed by
// the walk, each check made on the descriptor that is then used.
#include "platform/files/shared_folders.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/base/paths.h"
#include "platform/base/system_calls.h"

namespace platform {
namespace {

// As many links as the host follows on one path.
constexpr int kMostLinks = 40;

// The folder the walk stands in: the working directory (AT_FDCWD) or a
// descriptor of the walk's own, with its status once it was asked for.
struct Folder {
  int descriptor = AT_FDCWD;
  bool known = false;
  struct stat status;
};

// The walk's large buffers lie in the module's state, not on the stack:
// what is left of the path, a link's target, the component at hand.
struct WalkBuffers {
  char rest[2 * kHostPathCapacity];
  char target[kHostPathCapacity];
  char component[kHostNameLength + 1];
};
constinit WalkBuffers buffers{};

// What is left of the path to walk (a link's target goes in front of it),
// where the walk stands and how many links it has followed.
struct Walk {
  char* rest = buffers.rest;
  std::size_t length = 0;
  std::size_t at = 0;
  Folder folder;
  int links = 0;
  PathUse use = PathUse::NewOutput;
};

void CloseFolder(Folder& folder) {
  if (folder.descriptor >= 0) sys::Close(folder.descriptor);
  folder.descriptor = AT_FDCWD;
  folder.known = false;
}

void EnterFolder(Walk& walk, int descriptor) {
  CloseFolder(walk.folder);
  walk.folder.descriptor = descriptor;
}

// The folder's status. One that cannot be read counts as a shared folder
// of no known owner: nothing in it is trusted but the effective user's own.
const struct stat& FolderStatus(Folder& folder) {
  if (!folder.known) {
    int got = folder.descriptor == AT_FDCWD ? sys::FileStatusAt(AT_FDCWD, ".", &folder.status, 0)
                                            : sys::FileStatus(folder.descriptor, &folder.status);
    if (got != 0) {
      std::memset(&folder.status, 0, sizeof folder.status);
      folder.status.st_mode = S_IFDIR | S_ISVTX | S_IWOTH;
      folder.status.st_uid = static_cast<uid_t>(-1);
    }
    folder.known = true;
  }
  return folder.status;
}

bool InSharedFolder(Walk& walk) { return IsSharedFolderMode(FolderStatus(walk.folder).st_mode); }

bool OwnsTheProgram(uid_t owner) {
  struct stat program;
  return sys::FileStatusAt(AT_FDCWD, "/proc/self/exe", &program, 0) == 0 && program.st_uid == owner;
}

// Whom a shared folder's entries may belong to: the effective user, the
// folder's owner, and for the program's own text file the program file's
// owner.
bool Trusted(Walk& walk, uid_t owner) {
  if (owner == sys::EffectiveUser() || owner == FolderStatus(walk.folder).st_uid) return true;
  return walk.use == PathUse::ProgramText && OwnsTheProgram(owner);
}

// Only a regular file or a FIFO takes another user's bytes in a shared
// folder, as the host's own protection (fs.protected_regular) has it; the
// program's text is read only from a trusted owner's file.
bool RefusedOwner(Walk& walk, const struct stat& status) {
  if (walk.use != PathUse::ProgramText && !S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode)) return false;
  return InSharedFolder(walk) && !Trusted(walk, status.st_uid);
}

// A link in /proc names a descriptor's file or a process: the host follows
// it, its text is no path.
bool OnProcFiles(Walk& walk) {
  int descriptor = walk.folder.descriptor;
  int opened = -1;
  if (descriptor == AT_FDCWD)
    descriptor = opened = sys::OpenAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct statfs files;
  bool proc =
      descriptor >= 0 && sys::FileSystemStatus(descriptor, &files) == 0 && files.f_type == PROC_SUPER_MAGIC;
  if (opened >= 0) sys::Close(opened);
  return proc;
}

PathOpened Failed(int hostError) { return {-1, hostError, false, false}; }
PathOpened Refused(int hostError = EACCES) { return {-1, hostError, true, false}; }
PathOpened FailedNow() { return Failed(errno); }

// The path ends at a folder: no file of it can be opened.
PathOpened AtAFolder(const Walk& walk) {
  return walk.use == PathUse::ProgramText ? Refused(0) : Failed(EISDIR);
}

enum class Followed { Again, ByTheHost, Failed };

// A link met on the way (final: as the file itself): followed only when it
// may be, its target put in front of what is left of the path.
Followed FollowLink(Walk& walk, int link, const struct stat& status, bool final, PathOpened& failure) {
  if (++walk.links > kMostLinks) {
    failure = Failed(ELOOP);
    return Followed::Failed;
  }
  if (InSharedFolder(walk) && !Trusted(walk, status.st_uid)) {
    failure = Refused();
    return Followed::Failed;
  }
  if (OnProcFiles(walk)) return Followed::ByTheHost;
  char* target = buffers.target;
  ssize_t got = sys::ReadLinkAt(link, "", target, sizeof buffers.target);
  if (got <= 0 || static_cast<std::size_t>(got) >= sizeof buffers.target) {
    failure = Failed(got < 0 ? errno : ENAMETOOLONG);
    return Followed::Failed;
  }
  std::size_t targetLength = static_cast<std::size_t>(got);
  std::size_t left = walk.length - walk.at;
  // A link on the way is a folder: a separator keeps it one.
  std::size_t separator = final ? 0 : 1;
  if (targetLength + separator + left > sizeof buffers.rest) {
    failure = Failed(ENAMETOOLONG);
    return Followed::Failed;
  }
  std::memmove(walk.rest + targetLength + separator, walk.rest + walk.at, left);
  std::memcpy(walk.rest, target, targetLength);
  if (separator != 0) walk.rest[targetLength] = '/';
  walk.length = targetLength + separator + left;
  walk.at = 0;
  if (target[0] == '/') {
    int root = sys::OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
      failure = FailedNow();
      return Followed::Failed;
    }
    EnterFolder(walk, root);
  }
  return Followed::Again;
}

// Steps into a folder on the way; false with the failure set when it fails.
bool StepInto(Walk& walk, const char* component, PathOpened& failure) {
  int entry = sys::OpenAt(walk.folder.descriptor, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    failure = FailedNow();
    return false;
  }
  struct stat status;
  if (sys::FileStatus(entry, &status) != 0) {
    failure = FailedNow();
    sys::Close(entry);
    return false;
  }
  if (S_ISLNK(status.st_mode)) {
    Followed followed = FollowLink(walk, entry, status, false, failure);
    sys::Close(entry);
    if (followed == Followed::Failed) return false;
    if (followed == Followed::Again) return true;
    entry = sys::OpenAt(walk.folder.descriptor, component, O_PATH | O_CLOEXEC);
    if (entry < 0 || sys::FileStatus(entry, &status) != 0) {
      failure = FailedNow();
      if (entry >= 0) sys::Close(entry);
      return false;
    }
  }
  if (!S_ISDIR(status.st_mode)) {
    sys::Close(entry);
    failure = Failed(ENOTDIR);
    return false;
  }
  EnterFolder(walk, entry);
  return true;
}

// The opened file checked on its own status: another user's in a shared
// folder is closed again.
PathOpened Checked(Walk& walk, int descriptor, bool made) {
  if (descriptor < 0) return FailedNow();
  struct stat status;
  if (sys::FileStatus(descriptor, &status) != 0) {
    PathOpened failure = FailedNow();
    sys::Close(descriptor);
    return failure;
  }
  if (walk.use == PathUse::ProgramText && !S_ISREG(status.st_mode)) {
    sys::Close(descriptor);
    return Refused(0);
  }
  if (!made && RefusedOwner(walk, status)) {
    sys::Close(descriptor);
    return Refused();
  }
  return {descriptor, 0, false, made};
}

constexpr int kWriting = O_WRONLY | O_CLOEXEC | O_NOCTTY;
constexpr int kReading = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

enum class Last { Done, Again };

// The last component: made, or opened when it may be; a link there is
// followed (Again), or refused.
Last OpenLast(Walk& walk, const char* component, PathOpened& result) {
  int folder = walk.folder.descriptor;
  if (walk.use == PathUse::NewOutput) {
    int made = sys::OpenAt(folder, component, kWriting | O_CREAT | O_EXCL, 0666);
    if (made >= 0) {
      result = {made, 0, false, true};
      return Last::Done;
    }
    if (errno != EEXIST) {
      result = FailedNow();
      return Last::Done;
    }
    // Appeared since the lookup: in a shared folder it may be anyone's,
    // planted under the name; elsewhere it is an existing output.
    if (InSharedFolder(walk)) {
      result = Refused();
      return Last::Done;
    }
    walk.use = PathUse::ExistingOutput;
  }
  bool text = walk.use == PathUse::ProgramText;
  int entry = sys::OpenAt(folder, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0 && (text || errno != ENOENT)) {
    result = FailedNow();
    return Last::Done;
  }
  if (entry >= 0) {
    struct stat status;
    if (sys::FileStatus(entry, &status) != 0) {
      result = FailedNow();
      sys::Close(entry);
      return Last::Done;
    }
    if (S_ISLNK(status.st_mode)) {
      Followed followed = FollowLink(walk, entry, status, true, result);
      sys::Close(entry);
      if (followed == Followed::Failed) return Last::Done;
      if (followed == Followed::Again) return Last::Again;
      int opened = text ? sys::OpenAt(folder, component, kReading)
                        : sys::OpenAt(folder, component, kWriting | O_CREAT, 0666);
      result = Checked(walk, opened, false);
      return Last::Done;
    }
    sys::Close(entry);
    if (text && !S_ISREG(status.st_mode)) {
      result = Refused(0);
      return Last::Done;
    }
    // Refused before the open, which could wait on another user's FIFO.
    if (RefusedOwner(walk, status)) {
      result = Refused();
      return Last::Done;
    }
  }
  int opened = text ? sys::OpenAt(folder, component, kReading | O_NOFOLLOW)
                    : sys::OpenAt(folder, component, kWriting | O_CREAT | O_NOFOLLOW, 0666);
  // A link put in the file's place since: looked at again.
  if (opened < 0 && errno == ELOOP && walk.links < kMostLinks) {
    ++walk.links;
    return Last::Again;
  }
  result = Checked(walk, opened, false);
  return Last::Done;
}

PathOpened WalkPath(Walk& walk) {
  PathOpened result;
  char* component = buffers.component;
  for (;;) {
    while (walk.at < walk.length && walk.rest[walk.at] == '/') ++walk.at;
    if (walk.at == walk.length) return AtAFolder(walk);
    std::size_t start = walk.at;
    while (walk.at < walk.length && walk.rest[walk.at] != '/') ++walk.at;
    std::string_view name(walk.rest + start, walk.at - start);
    bool separatorBehind = walk.at < walk.length;
    while (walk.at < walk.length && walk.rest[walk.at] == '/') ++walk.at;
    bool last = walk.at == walk.length;
    if (name.size() > kHostNameLength || name.find('\0') != std::string_view::npos)
      return Failed(ENAMETOOLONG);
    std::memcpy(component, name.data(), name.size());
    component[name.size()] = '\0';
    if (name == ".") {
      if (last) return AtAFolder(walk);
      continue;
    }
    if (name == "..") {
      int parent = sys::OpenAt(walk.folder.descriptor, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (parent < 0) return FailedNow();
      EnterFolder(walk, parent);
      if (last) return AtAFolder(walk);
      continue;
    }
    if (!last || separatorBehind) {
      if (!StepInto(walk, component, result)) return result;
      continue;
    }
    if (OpenLast(walk, component, result) == Last::Done) return result;
    // A link's target, or the same name once more.
    if (walk.at == walk.length) walk.at = start;
  }
}

}  // namespace

bool IsSharedFolderMode(mode_t mode) { return (mode & S_ISVTX) != 0 && (mode & S_IWOTH) != 0; }

PathOpened OpenHostPath(const char* path, PathUse use) {
  Walk walk;
  walk.use = use;
  walk.length = std::strlen(path);
  if (walk.length == 0) return Failed(ENOENT);
  if (walk.length >= sizeof buffers.rest) return Failed(ENAMETOOLONG);
  std::memcpy(walk.rest, path, walk.length);
  if (path[0] == '/') {
    int root = sys::OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return FailedNow();
    walk.folder.descriptor = root;
  }
  PathOpened opened = WalkPath(walk);
  CloseFolder(walk.folder);
  return opened;
}

}  // namespace platform
