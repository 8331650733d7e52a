# SPDX-License-Identifier: MIT
# 64-bit Arm, little-endian (Debian's arm64): g++-aarch64-linux-gnu, qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BYTELENS_CROSS_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
