#include "qxInterface/qxPython/poll_memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qorvex::python {

void keepPollMemoryInProcess() {
#if defined(__GLIBC__)
  // glibc raises its mmap threshold to at most this by itself; setting the
  // thresholds stops that adjustment, so both are set. Blocks above 32 MiB
  // still come from mmap, and a heap top above 128 MiB free is still trimmed.
  constexpr int kMmapThreshold = 32 << 20;
  constexpr int kTrimThreshold = 128 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
#endif
}

}  // namespace qorvex::python
