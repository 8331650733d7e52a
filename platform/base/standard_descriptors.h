// SPDX-License-Identifier: MIT
// The standard descriptors, as every part of the platform names them.
#pragma once

namespace platform {

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;
inline constexpr int kStandardDescriptorCount = kStandardError + 1;

}  // namespace platform
