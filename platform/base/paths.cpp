// SPDX-License-Identifier: MIT
// Paths as text, and the working directory's host path as the host gives it.
#include "platform/base/paths.h"

#include <cassert>
#include <cerrno>
#include <cstring>

#include "platform/base/system_calls.h"

namespace platform {
namespace {

// The working directory's host path, as deep as ExpandPath writes it.
struct PathState {
  char currentDirectory[kCurrentDirectoryCapacity];
};
constinit PathState paths{};

}  // namespace

// A host path is either absolute ("/", "/a/b") or relative to the working
// directory (".", "a/b", "../a"), and then handed to the host relative to
// the working directory itself (AT_FDCWD), never rebuilt from its absolute
// path: that one can be longer than any path a host call takes. Relative
// paths stay short, since a typed name is at most kNameLength characters:
// each component is an entry of at most the component's length, or "..".
// A longer name no one typed (the help's) fails where it does not fit.
void SetPath(HostPath& path, std::string_view text) {
  static_assert(sizeof path.text >= 3, "a host path holds \"/\", \".\" and \"..\"");
  assert(text.size() < sizeof path.text && "the callers check the length");
  std::memcpy(path.text, text.data(), text.size());
  path.length = text.size();
  path.text[path.length] = '\0';
}

std::string_view NextComponent(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
  std::string_view component = rest.substr(0, end);
  rest.remove_prefix(end < rest.size() ? end + 1 : end);
  return component;
}

std::string_view NextHostComponent(std::string_view& rest) {
  std::size_t end = rest.find('/');
  if (end == std::string_view::npos) end = rest.size();
  std::string_view component = rest.substr(0, end);
  rest.remove_prefix(end < rest.size() ? end + 1 : end);
  return component;
}

std::string_view HostFolderOf(std::string_view hostPath, std::string_view& last) {
  std::size_t slash = hostPath.rfind('/');
  if (slash == std::string_view::npos) {
    last = hostPath;
    return ".";
  }
  last = hostPath.substr(slash + 1);
  return slash == 0 ? std::string_view("/") : hostPath.substr(0, slash);
}

// A deleted working directory's path, as the host still knows it (with
// " (deleted)" behind), is what the user recognises: the folder they are
// in, as their shell shows it.
std::string_view CurrentDirectory() {
  char* directory = paths.currentDirectory;
  if (sys::WorkingDirectory(directory, sizeof paths.currentDirectory) != nullptr && directory[0] == '/')
    return directory;
  if (errno != ENOENT) return {};
  ssize_t got = sys::ReadLink("/proc/self/cwd", directory, sizeof paths.currentDirectory);
  if (got <= 0 || directory[0] != '/') return {};
  std::string_view known(directory, static_cast<std::size_t>(got));
  constexpr std::string_view kDeleted = " (deleted)";
  if (known.ends_with(kDeleted)) known.remove_suffix(kDeleted.size());
  return known;
}

}  // namespace platform
