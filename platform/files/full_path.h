// SPDX-License-Identifier: MIT
// The DOS full path of a name, as the dump header shows it: the drive, the
// current directory written the DOS way, then the name; for a converted host
// path, the real path of its folder as the host resolves it.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/base/dos_errors.h"
#include "platform/base/paths.h"
#include "platform/files/dos_names.h"

namespace platform {

// A full DOS path: the drive and colon, the current directory written the
// DOS way (as long as its host path), a '\' and the name, a closing '\'.
inline constexpr std::size_t kFullPathCapacity = 2 + (kCurrentDirectoryCapacity - 1) + 1 + kNameLength + 1;

// A full DOS path, whole however deep the current directory.
struct FullDosPath {
  char text[kFullPathCapacity];
  std::size_t length = 0;
  std::string_view View() const { return {text, length}; }
};

// The DOS full path of a name, as the dump header shows it, written into
// path (the caller's, kept out of the stack: it is large): drive, the
// current directory written the DOS way unless the name starts with '\',
// then the name; '.' dropped, '..' removes the directory before it, a..z
// upper-cased, a control code (0..31, 127) written as '?'; the empty name
// gives the current directory with a closing '\'.
void ExpandPath(std::string_view dosName, FullDosPath& path);
// The same for a name; a converted host path is expanded from the host
// path: the real path of its folder as the host resolves it, then its last
// component as typed, written the DOS way (a '\' in a host name as '?').
// When that folder cannot be read (no descriptor left: 4), the result
// carries the DOS error and the host's, and path holds nothing: the header
// never shows another path instead.
HostResult ExpandPath(const DosName& name, FullDosPath& path);

}  // namespace platform
