// SPDX-License-Identifier: MIT
// The standard descriptors (0, 1, 2) that start-up found closed, and the
// walk that tells whether a host path leads to one of them.
//
// Start-up puts /dev/null in the place of each closed one. A name whose
// links pass through /dev/fd/N or /proc/self/fd/N for it is that closed
// descriptor, never the stand-in: ResolveName fails with 6 (invalid handle).
#pragma once

namespace platform {

// Start-up found the standard descriptor closed and put /dev/null in its
// place.
void StandardDescriptorClosedAtStart(int descriptor);
// Whether start-up found the standard descriptor closed.
bool StandardDescriptorClosed(int descriptor);

// Walks a host path as the host does, one symbolic link at a time, and says
// which standard descriptor that start-up found closed it passes through by
// a descriptor link of this process; -1 for none (at once when start-up
// found none closed).
int ClosedStandardDescriptorOnPath(const char* hostPath);

}  // namespace platform
