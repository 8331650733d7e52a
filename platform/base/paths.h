// SPDX-License-Identifier: MIT
// The pieces of paths that the name lookup, the full path and the walk of a
// path's links share: the host's sizes, a host path in a fixed buffer, a
// path's components (a DOS name's at '\' or '/', a host path's at '/'), a
// host path's folder and last component, and the working directory's host
// path.
#pragma once

#include <limits.h>

#include <cstddef>
#include <string_view>

namespace platform {

// The longest host path, its closing zero byte included.
inline constexpr std::size_t kHostPathCapacity = PATH_MAX;
// The longest host directory entry name.
inline constexpr std::size_t kHostNameLength = NAME_MAX;
// The deepest current directory that ExpandPath writes, as its host path
// with the closing zero byte: a folder can lie deeper than the host's path
// limit, which bounds only the paths handed over in one piece.
inline constexpr std::size_t kCurrentDirectoryCapacity = 16 * PATH_MAX;

// A host path in a fixed buffer, always zero-terminated: absolute, or
// relative to the working directory (".", "a/b", "../a"), which host calls
// take as it is (AT_FDCWD), however deep the working directory lies.
struct HostPath {
  char text[kHostPathCapacity];
  std::size_t length = 0;
};

// Puts text, shorter than the buffer, in path.
void SetPath(HostPath& path, std::string_view text);

// A DOS name's separators: '\', and '/' as the file services accept it.
inline bool IsPathSeparator(char character) { return character == '\\' || character == '/'; }

// The next component of a DOS name, up to a separator; rest moves behind it.
std::string_view NextComponent(std::string_view& rest);

// The next component of a host path, up to a '/'; rest moves behind it.
// Only '/' parts a host path: a '\' is part of a host name. A leading '/'
// or two in a row give an empty component; a closing '/' gives none.
std::string_view NextHostComponent(std::string_view& rest);

// The folder part of a host path ("." for a name in the working directory,
// "/" for one in the root) and its last component.
std::string_view HostFolderOf(std::string_view hostPath, std::string_view& last);

// The working directory's host path; empty when it has none that starts at
// the root. A deleted one has none; the host still knows the path it had,
// and that is what this gives.
std::string_view CurrentDirectory();

}  // namespace platform
