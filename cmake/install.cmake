# SPDX-License-Identifier: MIT
# Install layout and the Debian package.
#
#   PREFIX/lib/bytelens/bytelens       the program
#   PREFIX/lib/bytelens/bytelens.hlp   its help file, beside it
#   PREFIX/bin/bytelens                -> ../lib/bytelens/bytelens
#   PREFIX/share/man/man1/bytelens.1   the manual page
#   PREFIX/share/bash-completion/completions/bytelens
#                                      bash completion, found there by name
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
if(BYTELENS_GZIP)
  set(BYTELENS_COMPRESS_SCRIPT ${CMAKE_BINARY_DIR}/cpack-compress-man-pages.cmake)
  file(WRITE ${BYTELENS_COMPRESS_SCRIPT} "
file(GLOB_RECURSE pages \"\${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man*/*.[1-9]\")
foreach(page IN LISTS pages)
  execute_process(COMMAND \"${BYTELENS_GZIP}\" -9nf \"\${page}\" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
")
  set(CPACK_PRE_BUILD_SCRIPTS ${BYTELENS_COMPRESS_SCRIPT})
endif()

include(CPack)
