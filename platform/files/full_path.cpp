// SPDX-License-Identifier: MIT
// The DOS full path of a name, written textually as DOS expands it, or from
// the real path of a converted host path's folder.
#include "platform/files/full_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/system_calls.h"
#include "platform/process/country.h"

namespace platform {
namespace {

// A converted host path's real folder, as the host gives it back.
struct FullPathState {
  char realFolder[kHostPathCapacity + 1];
};
constinit FullPathState fullPath{};

// A full DOS path being built: the drive, then "\COMPONENT" per folder. The
// room holds the drive and colon, the working directory written the DOS way
// (a '\' for each '/'), the name's characters with a '\' before its first
// component, and a closing '\'; the guard is never reached.
void Put(FullDosPath& path, char character) {
  if (path.length < sizeof path.text) path.text[path.length++] = character;
}

// A character of a full DOS path: a..z upper-cased, and a control code
// (0..31, 127), which no DOS name holds but a host name can, written as '?'
// so that it can never act on a terminal the path is shown on.
char DosPathCharacter(char character) {
  unsigned char code = static_cast<unsigned char>(character);
  if (code < 32 || code == 127) return '?';
  return static_cast<char>(UpperLetter(code));
}

// Textual, as DOS expands: "." is dropped, ".." removes the folder before
// it (never the drive), a..z are upper-cased.
void AppendDosComponent(FullDosPath& path, std::string_view component) {
  if (component.empty() || component == ".") return;
  if (component == "..") {
    while (path.length > 2 && path.text[path.length - 1] != '\\') --path.length;
    if (path.length > 2) --path.length;
    return;
  }
  Put(path, '\\');
  for (char character : component) Put(path, DosPathCharacter(character));
}

// A host name written the DOS way, whole: a..z upper-cased, a control code
// as '?', and a '\\', which in a DOS name would part it, as '?'.
void AppendHostComponent(FullDosPath& path, std::string_view component) {
  Put(path, '\\');
  for (char character : component) Put(path, character == '\\' ? '?' : DosPathCharacter(character));
}

// The host's working directory written the DOS way: /home/ann is \HOME\ANN.
void AppendCurrentDirectory(FullDosPath& path) {
  std::string_view rest = CurrentDirectory();
  while (!rest.empty()) AppendDosComponent(path, NextHostComponent(rest));
}

}  // namespace

void ExpandPath(std::string_view dosName, FullDosPath& path) {
  // No longer name is ever opened; the cut only bounds the room.
  std::string_view rest = dosName.substr(0, dosName.size() < kNameLength ? dosName.size() : kNameLength);
  path.length = 0;
  char drive = 'C';
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = DosPathCharacter(rest[0]);
    rest.remove_prefix(2);
  }
  Put(path, drive);
  Put(path, ':');
  bool fromRoot = !rest.empty() && IsPathSeparator(rest[0]);
  // Any drive but C: stands at its root.
  if (!fromRoot && drive == 'C') AppendCurrentDirectory(path);
  bool closing = rest.empty() || IsPathSeparator(rest.back());
  while (!rest.empty()) AppendDosComponent(path, NextComponent(rest));
  if (path.length == 2 || closing) Put(path, '\\');
}

HostResult ExpandPath(const DosName& name, FullDosPath& path) {
  path.length = 0;
  if (name.hostPath.Empty()) {
    ExpandPath(name.text.View(), path);
    return {};
  }
  std::string_view hostPath = name.hostPath.View();
  std::string_view last;
  HostPath folder;
  SetPath(folder, HostFolderOf(hostPath, last));
  // A path that ends at a folder is that folder, as the host resolves it.
  if (last.empty() || last == "." || last == "..") {
    SetPath(folder, hostPath);
    last = {};
  }
  // The folder's real path, as the host gives it for an open folder (as
  // getcwd does for the working directory). A folder that cannot be opened
  // (no descriptor left) or read back ends the header: its text expanded
  // could name another folder. Only a real path longer than the host can
  // give back (ENAMETOOLONG) is written from the text.
  char* real = fullPath.realFolder;
  int opened = sys::Open(folder.text, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (opened < 0) {
    int hostError = errno;
    return {DosErrorOf(hostError, HostCall::PathPart), hostError};
  }
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", opened);
  ssize_t got = sys::ReadLink(link, real, sizeof fullPath.realFolder - 1);
  int hostError = errno;
  sys::Close(opened);
  if (got < 0 && hostError == ENAMETOOLONG) {
    ExpandPath(name.text.View(), path);
    return {};
  }
  if (got < 0) return {DosErrorOf(hostError, HostCall::PathPart), hostError};
  // No path from the root (a folder outside the process's root), or one
  // cut at the buffer's end.
  if (got == 0 || real[0] != '/' || static_cast<std::size_t>(got) >= sizeof fullPath.realFolder - 1)
    return {kPathNotFound, 0};
  real[got] = '\0';
  Put(path, 'C');
  Put(path, ':');
  // Only '/' parts a host path: a '\\' is part of its host name.
  std::string_view rest(real + 1);
  while (!rest.empty()) AppendHostComponent(path, NextHostComponent(rest));
  if (!last.empty()) AppendHostComponent(path, last);
  if (path.length == 2) Put(path, '\\');
  return {};
}

}  // namespace platform
