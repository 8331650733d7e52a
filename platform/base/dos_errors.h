// SPDX-License-Identifier: MIT
// DOS error numbers, and the one place where a host failure (an errno value)
// becomes one: the file services and the name resolution report host
// failures only as these numbers.
#pragma once

#include <cstdint>

namespace platform {

using DosError = std::uint16_t;
inline constexpr DosError kNoError = 0;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kNotEnoughMemory = 8;
inline constexpr DosError kReadFault = 30;
inline constexpr DosError kDiskWriteFault = 101;
inline constexpr DosError kHeapOverflow = 203;

// Why a file service refused where the DOS rules decided and the host gave
// no error: a file without any write bit opened for writing, a folder
// opened or created as a file, an output that is the open input, which the
// dump would overwrite as it reads it (all three 5, access denied), a name
// that reaches a standard descriptor closed at start (6, invalid handle).
enum class DosRule : std::uint8_t {
  None,
  ReadOnlyFile,
  Folder,
  OutputIsTheInput,
  StandardInputClosed,
  StandardOutputClosed,
  StandardErrorClosed
};

// What the failing host call was doing: one errno means different DOS errors
// depending on it (a missing folder on the way is 3, a missing last
// component 2). A failed close counts as a read for a file opened for
// reading, as a write for one created for writing.
enum class HostCall { PathPart, LastPart, Read, Write };

// The DOS error for an errno value; anything without a closer match is 5.
DosError DosErrorOf(int hostError, HostCall call);

// What a host call gave: the DOS error and the host's own (errno), 0 where
// the DOS rules decided without one, and then the rule that decided.
struct HostResult {
  DosError error = kNoError;
  int hostError = 0;
  DosRule rule = DosRule::None;
};

}  // namespace platform
