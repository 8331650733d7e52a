// SPDX-License-Identifier: MIT
// The processor's instruction sets, from the features it reports.
#include "platform/process/processor.h"

namespace platform {

bool ProcessorRuns(InstructionSet set) {
#if defined(__x86_64__)
  // The features are read once; a call before the run-time's constructors
  // (a test's registration) reads them first.
  __builtin_cpu_init();
  switch (set) {
    case InstructionSet::Avx2: return __builtin_cpu_supports("avx2");
  }
  return false;
#else
  static_cast<void>(set);
  return false;
#endif
}

}  // namespace platform
