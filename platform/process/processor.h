// SPDX-License-Identifier: MIT
// The processor: which instruction sets beyond its architecture's base this
// machine runs. The program is built for the base alone; code made for a
// wider set runs only where this says it can.
#pragma once

#include <cstdint>

namespace platform {

// The x86-64 sets the program has code for.
enum class InstructionSet : std::uint8_t { Avx2 };

// Whether this machine runs the set: the processor has it and, for AVX2, the
// system keeps the wide registers across task switches. Always false on
// other architectures.
bool ProcessorRuns(InstructionSet set);

}  // namespace platform
