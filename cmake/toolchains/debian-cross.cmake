# SPDX-License-Identifier: MIT
# Cross-building with Debian's cross compilers (package g++-TRIPLET), the
# programs run under qemu-user (package qemu-user). The toolchain file of
# each target sets CMAKE_SYSTEM_PROCESSOR and BYTELENS_CROSS_TRIPLET, then
# includes this file.
#
#   cmake --preset aarch64 && cmake --build --preset aarch64 -j8 && ctest --preset aarch64
set(CMAKE_SYSTEM_NAME Linux)
# GoogleTest, built from its sources for the target, has C sources too.
set(CMAKE_C_COMPILER ${BYTELENS_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${BYTELENS_CROSS_TRIPLET}-g++)

# The target's libraries and headers live under /usr/TRIPLET (the
# libc6-dev-ARCH-cross and libstdc++-dev-ARCH-cross packages); programs
# such as dpkg-shlibdeps and gzip are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${BYTELENS_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every target program (the tests, their discovery, the program they spawn)
# runs under qemu-user. They are linked statically, so they need none of
# the target's libraries at run time: qemu's -L, which would lend them the
# target's loader, also puts /usr/TRIPLET in place of any path that exists
# there (a listing of / would show that folder's entries).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
find_program(BYTELENS_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(NOT BYTELENS_QEMU)
  message(FATAL_ERROR "qemu-${CMAKE_SYSTEM_PROCESSOR} not found: install qemu-user")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${BYTELENS_QEMU})
