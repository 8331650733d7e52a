# SPDX-License-Identifier: MIT
# Install layout and the Debian package.
#
#   PREFIX/lib/bytelens/bytelens       the program
#   PREFIX/lib/bytelens/bytelens.hlp   its help file, beside it
#   PREFIX/bin/bytelens                -> ../lib/bytelens/bytelens
#   PREFIX/share/man/man1/bytelens.1   the manual page
#   PREFIX/share/bash-completion/completions/bytelens
#                                      bash completion, found there by name
#   PREFIX/share/doc/bytelens/copyright, changelog
#                                      the licence (machine-readable) and the
#                                      changes, made from LICENSE and
#                                      CHANGELOG.md
#
# The program looks for its help file beside its own resolved path
# (/proc/self/exe), so the two must share a folder; the folder on PATH gets
# a link. The link is relative, so the tree can be moved or staged (DESTDIR,
# the package build) and still works.
#
#   cmake --install build --prefix ~/.local
#   cd build && cpack -G DEB        # bytelens_<version>_<arch>.deb, under /usr

set(BYTELENS_INSTALL_BINDIR bin)
# Not the libraries' folder (multiarch on Debian): the program's own folder,
# whose place relative to bin/ the link below fixes.
set(BYTELENS_INSTALL_PROGRAMDIR lib/bytelens)
set(BYTELENS_INSTALL_MANDIR share/man/man1)
set(BYTELENS_INSTALL_COMPLETIONDIR share/bash-completion/completions)
set(BYTELENS_INSTALL_DOCDIR share/doc/bytelens)

install(TARGETS bytelens RUNTIME DESTINATION ${BYTELENS_INSTALL_PROGRAMDIR})
install(FILES ${PROJECT_SOURCE_DIR}/help/bytelens.hlp
        DESTINATION ${BYTELENS_INSTALL_PROGRAMDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/bytelens.1
        DESTINATION ${BYTELENS_INSTALL_MANDIR})
# bash-completion loads a command's completion from a file of its name.
install(FILES ${PROJECT_SOURCE_DIR}/completion/bytelens.bash
        DESTINATION ${BYTELENS_INSTALL_COMPLETIONDIR} RENAME bytelens)

file(RELATIVE_PATH BYTELENS_LINK_TARGET
     /${BYTELENS_INSTALL_BINDIR} /${BYTELENS_INSTALL_PROGRAMDIR}/bytelens)
# install() has no rule for a link to an installed file: make it at install
# time, under the prefix given then (and DESTDIR), and list it in the
# manifest like the other files.
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BYTELENS_INSTALL_BINDIR}/bytelens\")
  message(STATUS \"Installing: \${link} -> ${BYTELENS_LINK_TARGET}\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${BYTELENS_INSTALL_BINDIR}\")
  file(REMOVE \"\${link}\")
  file(CREATE_LINK \"${BYTELENS_LINK_TARGET}\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
")

# The Debian package: the same layout under /usr.
set(BYTELENS_PACKAGE_MAINTAINER "BYTELENS developers <bytelens@example.org>"
    CACHE STRING "Maintainer line of the Debian package (name <address>)")

# The copyright file in Debian's machine-readable form: the whole licence,
# read from LICENSE. "Expat" is Debian's name for this text of the MIT licence.
set(BYTELENS_DOCS ${CMAKE_BINARY_DIR}/package)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no copyright line")
endif()
set(holders ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 licence)
string(STRIP "${licence}" licence)
# Continuation lines begin with a blank; an empty one is " .".
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${BYTELENS_DOCS}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: BYTELENS
Upstream-Contact: ${BYTELENS_PACKAGE_MAINTAINER}

Files: *
Copyright: ${holders}
License: Expat
 ${licence}
")

# The changelog of a native package, in Debian's form, from CHANGELOG.md:
# "## VERSION (YYYY-MM-DD)" begins an entry, "- " an item, two blanks its
# continuation. The first entry must be this version.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md lines)
set(changelog "")
set(entry_date "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)$")
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    if(entry_date STREQUAL "" AND NOT version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "CHANGELOG.md begins with ${version}, not this version (${PROJECT_VERSION})")
    endif()
    if(NOT entry_date STREQUAL "")
      string(APPEND changelog "\n -- ${BYTELENS_PACKAGE_MAINTAINER}  ${entry_date}\n\n")
    endif()
    execute_process(COMMAND date -u -R -d "${date}" OUTPUT_VARIABLE entry_date
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND changelog "bytelens (${version}) unstable; urgency=medium\n\n")
  elseif(NOT entry_date STREQUAL "" AND line MATCHES "^- (.+)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(NOT entry_date STREQUAL "" AND line MATCHES "^  (.+)$")
    string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(entry_date STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md has no entry (## VERSION (YYYY-MM-DD))")
endif()
string(APPEND changelog "\n -- ${BYTELENS_PACKAGE_MAINTAINER}  ${entry_date}\n")
file(WRITE ${BYTELENS_DOCS}/changelog "${changelog}")
install(FILES ${BYTELENS_DOCS}/copyright ${BYTELENS_DOCS}/changelog DESTINATION ${BYTELENS_INSTALL_DOCDIR})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# A statically linked program is a choice Debian asks a package to state
# (dump/CMakeLists.txt says why it is made): the override tells lintian so.
get_target_property(link_options bytelens LINK_OPTIONS)
if("-static" IN_LIST link_options)
  file(WRITE ${BYTELENS_DOCS}/lintian-overrides
"# Linked statically on purpose: a dump tool is started once per file in
# scripts and pipelines, and the static program starts a fifth faster than
# one linked dynamically against the C library alone, and twice as fast as
# one linked against the C++ library too (bench/run, start-up of a 150-byte
# dump), which puts it level with xxd -l 150.
bytelens: statically-linked-binary [usr/lib/bytelens/bytelens]
")
  install(FILES ${BYTELENS_DOCS}/lintian-overrides DESTINATION share/lintian/overrides RENAME bytelens)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME bytelens)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "BYTELENS developers")
set(CPACK_PACKAGE_CONTACT ${BYTELENS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "dump of a file's bytes in hexadecimal, octal or decimal")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BYTELENS_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The long description; CPack puts the summary above it and indents it as
# the control file wants (an empty line becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"BYTELENS prints a dump of a file's bytes: a two-line header with the
date, the time and the file's full path, then lines of 15 byte values in
hexadecimal, octal or decimal with the position of their first byte, and
under each line the name of every byte's character (NUL, ESC, SP, DEL or
the character itself). Repeated lines are noted, not printed, and the end
of the input is marked.

It is a DOS-era tool and keeps its ways: options written /NAME:value,
DOS file names looked up case-blind, CR LF line ends; Linux paths work
as well, and bash completes its options. Started without arguments it
pages its help file on the console.")

find_program(BYTELENS_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(BYTELENS_DPKG_SHLIBDEPS)
if(BYTELENS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without the tool the package declares no dependencies; the C and C++
  # run-time libraries are on every Debian system anyway.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()

# Debian compresses manual pages (gzip -9n: no name or time stamp inside);
# the plain install keeps bytelens.1 as it is. CPack runs the script on its
# staging tree, before it packs it and sums its files.
find_program(BYTELENS_GZIP gzip)
mark_as_advanced(BYTELENS_GZIP)
if(NOT BYTELENS_GZIP)
  message(WARNING "no gzip: cpack makes no package that follows Debian policy")
endif()
# The same for the changelog; and the program loses the compiler's .comment
# notes, as Debian's own packages are stripped (dh_strip).
set(BYTELENS_PACKAGE_SCRIPT ${CMAKE_BINARY_DIR}/cpack-debian-files.cmake)
file(WRITE ${BYTELENS_PACKAGE_SCRIPT} "
set(root \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}\")
file(GLOB_RECURSE pages \"\${root}/*/share/man/man*/*.[1-9]\")
file(GLOB_RECURSE changelogs \"\${root}/*/share/doc/bytelens/changelog\")
foreach(file IN LISTS pages changelogs)
  execute_process(COMMAND \"${BYTELENS_GZIP}\" -9nf \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
file(GLOB_RECURSE programs \"\${root}/*/${BYTELENS_INSTALL_PROGRAMDIR}/bytelens\")
foreach(file IN LISTS programs)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${file}\"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
")
set(CPACK_PRE_BUILD_SCRIPTS ${BYTELENS_PACKAGE_SCRIPT})

include(CPack)
