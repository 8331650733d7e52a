// SPDX-License-Identifier: MIT
// The DOS environment block: the strings of the process environment in their
// order, each ended by a zero byte, an end mark (zero), the 16-bit count 1,
// and the program path (the running executable as a full upper-case DOS
// path, with a closing "." when its name has none), ended by a zero byte.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// Builds the block once at start (StartProgram calls it) from the process
// environment and /proc/self/exe.
void BuildEnvironmentBlock(char** environment);

// The block, read in place by its users.
std::span<const std::uint8_t> EnvironmentBlock();

// Seam for tests: the bytes given are the block from now on (copied).
void UseEnvironmentBlock(std::span<const std::uint8_t> block);

}  // namespace platform
