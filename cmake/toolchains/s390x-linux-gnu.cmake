# SPDX-License-Identifier: MIT
# IBM Z, 64-bit and big-endian (Debian's s390x): g++-s390x-linux-gnu, qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BYTELENS_CROSS_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
