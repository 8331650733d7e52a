#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian package installed and purged as a user would: dpkg -i, the
# program on PATH, its help beside it through the link, its manual page and
# its completion, then dpkg --purge, after which none of the files that
# dpkg -L listed is left. It installs into the system, so it runs only as
# root in CI (CI=true) and is skipped elsewhere.
#
# Usage: package_install_test.sh BUILD_FOLDER CPACK VERSION
set -uo pipefail

build=$1 cpack=$2 version=$3

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installing the package needs root"
[ "${CI:-}" = true ] || skip "it installs into the system, so it runs only in CI (CI=true)"
command -v dpkg >/dev/null || skip "no dpkg"
if dpkg-query -W -f '${Status}' bytelens 2>/dev/null | grep -q 'installed'; then
  echo "FAIL: a bytelens package is installed here already; it is left as it is"
  exit 1
fi

work=$(mktemp -d)
installed=0
cleanup() {
  [ "$installed" = 1 ] && dpkg --purge bytelens >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

passed=0 failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
}

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  echo "FAIL: cpack made no package"
  exit 1
}
package=$(ls "$work"/bytelens_*.deb)
check "dpkg installs $(basename "$package")" dpkg -i "$package"
installed=1
dpkg-query -L bytelens | grep -v '^/\.$' >"$work/listed"
check "dpkg -L lists the program" grep -qx /usr/lib/bytelens/bytelens "$work/listed"

on_path() { [ "$(command -v bytelens)" = /usr/bin/bytelens ]; }
check "bytelens is /usr/bin/bytelens on PATH" on_path
answers_version() { [ "$(bytelens --version)" = "BYTELENS $version" ]; }
check "bytelens --version answers BYTELENS $version" answers_version

# Without arguments and no terminal, the help text whole on standard error;
# the link in /usr/bin holds no help file, the folder it leads to does.
shows_help() {
  local status=0
  (cd "$work" && setsid -w bytelens </dev/null >"$work/help.out" 2>"$work/help.err") || status=$?
  [ "$status" = 0 ] && [ ! -s "$work/help.out" ] && grep -q 'Help, page 1' "$work/help.err" &&
    ! grep -q '^No help available' "$work/help.err"
}
check "the help is found beside the program through the link" shows_help

page_found() { [ "$(man -w bytelens)" = /usr/share/man/man1/bytelens.1.gz ]; }
check "man finds bytelens(1)" page_found
page_shown() { MANWIDTH=80 man -P cat bytelens 2>/dev/null | grep -q 'dump a file.s bytes'; }
check "man bytelens shows the page" page_shown

# The completion from where bash-completion loads it, called as bash calls it.
completes() {
  local reply
  reply=$(bash -c 'source /usr/share/bash-completion/completions/bytelens &&
    COMP_LINE="bytelens /n" && COMP_POINT=${#COMP_LINE} && COMP_WORDS=(bytelens /n) && COMP_CWORD=1 &&
    _bytelens bytelens /n bytelens && printf "%s\n" "${COMPREPLY[@]}"')
  [ "$reply" = /NUMBER: ]
}
check "the installed completion completes /n to /NUMBER:" completes
if [ -f /usr/share/bash-completion/bash_completion ]; then
  loads() {
    bash -c '. /usr/share/bash-completion/bash_completion && _completion_loader bytelens && complete -p bytelens' |
      grep -q -- '-F _bytelens bytelens'
  }
  check "bash-completion loads the completion by the command's name" loads
fi

check "dpkg --purge removes the package" dpkg --purge bytelens
installed=0
# Every file and link listed is gone; a folder listed may stay only while
# another package owns it.
left=()
while IFS= read -r path; do
  if [ -L "$path" ] || [ -f "$path" ]; then
    left+=("$path")
  elif [ -d "$path" ] && ! dpkg-query -S "$path" >/dev/null 2>&1; then
    left+=("$path/")
  fi
done <"$work/listed"
nothing_left() {
  [ ${#left[@]} = 0 ] || printf '  left behind: %s\n' "${left[@]}"
  [ ${#left[@]} = 0 ]
}
check "nothing of the $(wc -l <"$work/listed") paths dpkg -L listed is left" nothing_left
finish
